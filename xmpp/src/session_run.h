#pragma once
// Driving an io_context on the calling thread until some state is reached.
// The owner thread's Send and Serve block the thread that owns the
// io_context; this is that blocking, with a Context for cancellation and
// deadlines. Owner thread only. (For one coroutine, net::RunUntilDone.)
#include <asio/io_context.hpp>
#include <exception>
#include <functional>
#include <optional>

#include "xmpp/context.h"
#include "xmpp/error.h"

namespace xmpp::detail {

// Runs `io` until `done()` holds or `ctx` ends. Returns ctx's error when it
// ended first. `done` is checked after every handler. `idle`, when given,
// runs whenever no handler is ready and the thread is about to wait.
std::optional<Error> DriveUntil(asio::io_context& io, const Context& ctx, const std::function<bool()>& done,
                                const std::function<void()>& idle = {});

}  // namespace xmpp::detail
