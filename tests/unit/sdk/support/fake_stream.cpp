#include "support/fake_stream.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <future>

#include "support/stanza_text.h"
#include "xmpp/transport.h"

namespace sdk::test {

// Requests of Sync carry ids starting so; their answers are not recorded.
constexpr std::string_view kSyncId = "fake-stream-sync-";

constexpr std::string_view kStreamHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

struct FakeStream::Pipe {
  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  std::string inbound;                  // not yet read by the client
  std::string outbound;                 // written by the client, not yet parsed
  asio::steady_timer* wake = nullptr;   // the reader's wait; set and used on the serving thread
  asio::io_context* io = nullptr;
  xmpp::xml::StreamParser written;      // splits what the client wrote into stanzas
  std::vector<std::string> stanzas;
  int syncs = 0;      // Sync requests sent
  int syncsDone = 0;  // their answers seen
  std::optional<xmpp::Result<void>> result;  // set when serving ends

  Pipe() { (void)written.Feed(kStreamHeader); }

  void ParseOutboundLocked() {
    if (!outbound.empty()) {
      if (auto fed = written.Feed(outbound); !fed) stanzas.push_back("unparsable output: " + fed.error().text());
      outbound.clear();
    }
    while (auto event = written.Next()) {
      if (auto* s = std::get_if<xmpp::xml::Stanza>(&*event)) {
        if (s->Root().Attr("id").value_or("").starts_with(kSyncId)) {
          ++syncsDone;
        } else {
          stanzas.push_back(Xml(*s));
        }
      } else if (std::holds_alternative<xmpp::xml::StreamClose>(*event)) {
        stanzas.push_back("</stream:stream>");
      }
    }
  }
};

namespace {

using Pipe = FakeStream::Pipe;

class FakeTransport : public xmpp::Transport {
 public:
  FakeTransport(asio::io_context& io, std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)), wake_(io) {
    std::lock_guard lock(pipe_->mu);
    pipe_->wake = &wake_;
  }
  ~FakeTransport() override {
    std::lock_guard lock(pipe_->mu);
    pipe_->wake = nullptr;
  }

  asio::awaitable<xmpp::Result<std::size_t>> ReadSome(std::span<char> buffer) override {
    for (;;) {
      {
        std::lock_guard lock(pipe_->mu);
        if (closed_) co_return xmpp::Fail(xmpp::Errc::Closed, "fake stream closed");
        if (!pipe_->inbound.empty()) {
          const std::size_t n = std::min(buffer.size(), pipe_->inbound.size());
          std::memcpy(buffer.data(), pipe_->inbound.data(), n);
          pipe_->inbound.erase(0, n);
          co_return n;
        }
      }
      wake_.expires_at(asio::steady_timer::time_point::max());
      std::error_code ec;  // operation_aborted is the wake-up
      co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  asio::awaitable<xmpp::Result<void>> Write(std::string_view bytes) override {
    std::lock_guard lock(pipe_->mu);
    if (closed_) co_return xmpp::Fail(xmpp::Errc::Closed, "fake stream closed");
    pipe_->outbound.append(bytes);
    pipe_->cv.notify_all();
    co_return xmpp::Result<void>{};
  }

  asio::awaitable<xmpp::Result<void>> StartTls(const xmpp::TlsSettings&) override {
    co_return xmpp::Fail(xmpp::Errc::Tls, "no TLS on a fake stream");
  }
  bool Secure() const override { return false; }
  std::string TlsVersion() const override { return ""; }
  std::optional<std::string> ChannelBinding(std::string_view) const override { return std::nullopt; }

  void Close() override {
    {
      std::lock_guard lock(pipe_->mu);
      closed_ = true;
    }
    wake_.cancel();
  }

 private:
  std::shared_ptr<Pipe> pipe_;
  asio::steady_timer wake_;
  bool closed_ = false;  // guarded by pipe_->mu
};

}  // namespace

FakeStream::FakeStream(const xmpp::Router& router, std::string bound, xmpp::StanzaIdSource ids)
    : pipe_(std::make_shared<Pipe>()) {
  std::promise<std::shared_ptr<xmpp::Session>> made;
  auto future = made.get_future();
  // The session is made on the thread that serves it, so that thread owns
  // it from the start.
  serving_ = std::thread([this, &router, bound, &made, ids = std::move(ids)] {
    auto io = std::make_unique<asio::io_context>();
    auto transport = std::make_unique<FakeTransport>(*io, pipe_);
    {
      std::lock_guard lock(pipe_->mu);
      pipe_->io = io.get();
    }
    xmpp::Connection connection{std::move(io), std::move(transport), false, "fake:0"};
    xmpp::SessionInfo info;
    info.bound = xmpp::Jid::Parse(bound).value();
    auto session = xmpp::MakeSessionForTesting(std::move(connection), info, {}, xmpp::Deadlines{}.lastWriteGrace, ids);
    made.set_value(session);
    auto result = session->Serve(router);
    std::lock_guard lock(pipe_->mu);
    pipe_->result = std::move(result);
    pipe_->cv.notify_all();
  });
  session_ = future.get();
}

FakeStream::~FakeStream() {
  session_->Close();
  serving_.join();
}

void FakeStream::Inject(std::string_view xml) {
  std::lock_guard lock(pipe_->mu);
  pipe_->inbound.append(xml);
  asio::post(*pipe_->io, [pipe = pipe_] {
    std::lock_guard woken(pipe->mu);
    if (pipe->wake != nullptr) pipe->wake->cancel();
  });
}

std::vector<std::string> FakeStream::Written() {
  std::lock_guard lock(pipe_->mu);
  pipe_->ParseOutboundLocked();
  return pipe_->stanzas;
}

std::vector<std::string> FakeStream::WaitForWritten(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(pipe_->mu);
  pipe_->cv.wait_for(lock, timeout, [&] {
    pipe_->ParseOutboundLocked();
    return pipe_->stanzas.size() >= count;
  });
  return pipe_->stanzas;
}

bool FakeStream::Sync(std::chrono::milliseconds timeout) {
  int number = 0;
  {
    std::lock_guard lock(pipe_->mu);
    number = ++pipe_->syncs;
  }
  Inject("<iq type='get' id='" + std::string(kSyncId) + std::to_string(number) +
         "'><query xmlns='urn:example:sync'/></iq>");
  std::unique_lock lock(pipe_->mu);
  return pipe_->cv.wait_for(lock, timeout, [&] {
    pipe_->ParseOutboundLocked();
    return pipe_->syncsDone >= number;
  });
}

xmpp::Result<void> FakeStream::WaitForEnd(std::chrono::milliseconds timeout) {
  std::unique_lock lock(pipe_->mu);
  if (!pipe_->cv.wait_for(lock, timeout, [&] { return pipe_->result.has_value(); })) {
    return xmpp::Fail(xmpp::Errc::Timeout, "serving did not end");
  }
  return *pipe_->result;
}

}  // namespace sdk::test
