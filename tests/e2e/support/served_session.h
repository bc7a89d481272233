#pragma once
// A protocol-layer session logged in and served on a thread of its own,
// which is also the session's owner: `login` runs there, then Serve until
// the session ends. The test thread owns the object, sends and queries; the
// destructor closes the session and joins.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/serve_thread.h"
#include "xmpp/router.h"
#include "xmpp/session.h"

namespace zelltest {

using namespace std::chrono_literals;

class ServedSession {
 public:
  using MakeSession = zelltest::ServeThread::Factory;
  // `routes` fills the served router first (none: requests are answered by
  // the router alone). Returns once `login` has.
  explicit ServedSession(MakeSession login, const std::function<void(xmpp::Router&)>& routes = {});

  // Empty when logged in.
  const std::string& Error() const { return error_; }
  xmpp::Session& session() { return serve_->session(); }
  // What Serve returned, or nothing if it has not within `timeout`.
  std::optional<xmpp::Result<void>> Wait(std::chrono::milliseconds timeout = 10s) { return serve_->Wait(timeout); }

 private:
  xmpp::Router router_;
  std::string error_;
  std::optional<zelltest::ServeThread> serve_;  // last: stops serving before the router goes
};

}  // namespace zelltest
