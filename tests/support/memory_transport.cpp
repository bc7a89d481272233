/*
 * Keeps a connection's two byte directions in memory, with one mutex around the state the test and
 * the session share. Injected bytes wait in inbound_ until TakeInbound hands them to a read;
 * written bytes pass through Record into written_ and log_. ReadSome, Write and StartTls first go
 * through CountOperation, which applies the planned failure. Test waits sleep on cv_, while the
 * session side polls, so injecting or lifting a stall notifies nobody.
 */
#include "support/memory_transport.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>

namespace zelltest {

using xmpp::Errc;
using xmpp::Error;
using xmpp::Result;
using xmpp::TlsSettings;

void MemoryWire::Inject(std::string_view bytes) {
  std::lock_guard lock(mu_);
  inbound_ += bytes;
}

void MemoryWire::InjectEnd() { InjectError(Error(Errc::Closed, "connection closed by peer")); }

// Errors queue apart from the bytes, and TakeInbound looks at the bytes first, so anything
// injected before the error is taken is still delivered ahead of it.
void MemoryWire::InjectError(Error error) {
  std::lock_guard lock(mu_);
  inboundEnd_.push_back(std::move(error));
}

std::optional<std::string> MemoryWire::NextWritten(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [&] { return !written_.empty(); })) return std::nullopt;
  std::string out = std::move(written_.front());
  written_.pop_front();
  return out;
}

::testing::AssertionResult MemoryWire::Expect(std::string_view expected, std::chrono::milliseconds timeout) {
  // The chunk leaves the queue even if it differs, so after a failure the next call sees the chunk
  // behind it.
  auto got = NextWritten(timeout);
  if (!got) return ::testing::AssertionFailure() << "nothing written; expected " << expected;
  if (*got != expected) return ::testing::AssertionFailure() << "written " << *got << "\nexpected " << expected;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MemoryWire::ExpectNoPacket(std::chrono::milliseconds wait) {
  if (auto got = NextWritten(wait)) return ::testing::AssertionFailure() << "unexpected write " << *got;
  return ::testing::AssertionSuccess();
}

std::string MemoryWire::AllWritten() const {
  std::lock_guard lock(mu_);
  return log_;
}

bool MemoryWire::WaitWritten(const std::function<bool(std::string_view all)>& done, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // `done` runs with mu_ held, and the mutex is not recursive, so it must not call back into the
  // wire. log_ is never trimmed, so chunks taken by NextWritten still count.
  return cv_.wait_for(lock, timeout, [&] { return done(log_); });
}

bool MemoryWire::WaitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return closed_; });
}

void MemoryWire::LimitReads(std::size_t bytes) {
  std::lock_guard lock(mu_);
  // 0 in readLimit_ means no limit, so a request for 0 becomes the smallest real limit instead of
  // lifting it.
  readLimit_ = bytes == 0 ? 1 : bytes;
}

void MemoryWire::FailOperation(int n) {
  std::lock_guard lock(mu_);
  failAt_ = n;
}

int MemoryWire::Operations() const {
  std::lock_guard lock(mu_);
  return operations_;
}

void MemoryWire::StallWrites(bool stall) {
  std::lock_guard lock(mu_);
  stallWrites_ = stall;
}

bool MemoryWire::WritesStalled() const {
  std::lock_guard lock(mu_);
  return stallWrites_ && !closed_;
}

void MemoryWire::OnWrite(std::function<void(std::string_view)> responder) {
  std::lock_guard lock(mu_);
  responder_ = std::move(responder);
}

void MemoryWire::SetSecure(bool secure, std::string tlsVersion) {
  std::lock_guard lock(mu_);
  secure_ = secure;
  // An unsecured transport keeps no version, so a later StartTls fills in the default one.
  tlsVersion_ = secure ? std::move(tlsVersion) : "";
}

void MemoryWire::SetChannelBinding(std::string type, std::string data) {
  std::lock_guard lock(mu_);
  bindings_[std::move(type)] = std::move(data);
}

bool MemoryWire::Secure() const {
  std::lock_guard lock(mu_);
  return secure_;
}

std::string MemoryWire::TlsVersion() const {
  std::lock_guard lock(mu_);
  return tlsVersion_;
}

std::optional<std::string> MemoryWire::ChannelBinding(std::string_view type) const {
  std::lock_guard lock(mu_);
  if (!secure_) return std::nullopt;
  auto it = bindings_.find(type);
  if (it == bindings_.end()) return std::nullopt;
  return it->second;
}

std::optional<TlsSettings> MemoryWire::StartTlsSettings() const {
  std::lock_guard lock(mu_);
  return startTls_;
}

bool MemoryWire::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::optional<Error> MemoryWire::CountOperation() {
  std::lock_guard lock(mu_);
  // Counted before any check, so failing calls count too. With failAt_ 3, calls 1 and 2 pass and
  // call 3 sets broken_, which fails the later ones as well. The count runs from the wire's
  // creation: after five calls, setting 3 makes the sixth fail.
  ++operations_;
  if (closed_) return Error(Errc::Closed, "transport closed");
  if (failAt_ > 0 && operations_ >= failAt_) broken_ = true;
  if (broken_) return Error(Errc::Other, "injected failure at operation " + std::to_string(failAt_));
  return std::nullopt;
}

std::optional<Result<std::string>> MemoryWire::TakeInbound(std::size_t max) {
  std::lock_guard lock(mu_);
  // Closed and broken are checked here again because a read may have been polling since before
  // they changed.
  if (closed_) return std::unexpected(Error(Errc::Closed, "transport closed"));
  if (broken_) return std::unexpected(Error(Errc::Other, "injected failure at operation " + std::to_string(failAt_)));
  if (!inbound_.empty()) {
    std::size_t n = std::min(max, inbound_.size());
    // With 10 bytes waiting, room for 8 and a limit of 3, successive reads return 3, 3, 3 and 1
    // bytes.
    if (readLimit_ > 0) n = std::min(n, readLimit_);
    std::string out = inbound_.substr(0, n);
    inbound_.erase(0, n);
    return out;
  }
  if (!inboundEnd_.empty()) {
    Error e = inboundEnd_.front();
    // A clean end stays an end; another error is reported once.
    if (e.code() != Errc::Closed) inboundEnd_.pop_front();
    return std::unexpected(std::move(e));
  }
  return std::nullopt;
}

void MemoryWire::Record(std::string_view bytes) {
  std::function<void(std::string_view)> responder;
  {
    std::lock_guard lock(mu_);
    written_.emplace_back(bytes);
    log_ += bytes;
    responder = responder_;
  }
  cv_.notify_all();
  // Called on a copy and outside the lock, since a responder that answers with Inject takes mu_
  // itself and would deadlock. Waiting tests are notified first and may run before the answer is
  // injected.
  if (responder) responder(bytes);
}

void MemoryWire::MarkStartTls(const TlsSettings& settings) {
  std::lock_guard lock(mu_);
  startTls_ = settings;
  secure_ = true;
  if (tlsVersion_.empty()) tlsVersion_ = "TLSv1.3";
}

void MemoryWire::MarkClosed() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

// The owner-thread side. A read with nothing to give polls on a short timer
// rather than being woken by the test thread, so that the test thread never
// touches an asio object.
class MemoryTransport final : public xmpp::Transport {
 public:
  MemoryTransport(asio::io_context& io, std::shared_ptr<MemoryWire> wire) : timer_(io), wire_(std::move(wire)) {}
  // Destroying the transport counts as closing it, so WaitClosed also succeeds when the session
  // drops it without calling Close.
  ~MemoryTransport() override { wire_->MarkClosed(); }

  asio::awaitable<Result<std::size_t>> ReadSome(std::span<char> buffer) override {
    if (auto err = wire_->CountOperation()) co_return std::unexpected(*err);
    for (;;) {
      if (auto got = wire_->TakeInbound(buffer.size())) {
        if (!*got) co_return std::unexpected(got->error());
        std::memcpy(buffer.data(), (*got)->data(), (*got)->size());
        co_return (*got)->size();
      }
      // ReadSome and Write share timer_, and expires_after cancels a wait still pending. The
      // cancellation lands in ec instead of being thrown, so the other loop just checks its
      // condition early.
      timer_.expires_after(std::chrono::milliseconds(1));
      std::error_code ec;
      co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  asio::awaitable<Result<void>> Write(std::string_view bytes) override {
    if (auto err = wire_->CountOperation()) co_return std::unexpected(*err);
    while (wire_->WritesStalled()) {
      timer_.expires_after(std::chrono::milliseconds(1));
      std::error_code ec;
      co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Closing also ends a stall, so this tells a lifted stall from a closed transport; in the
    // second case nothing is recorded.
    if (wire_->Closed()) co_return std::unexpected(Error(Errc::Closed, "transport closed"));
    wire_->Record(bytes);
    co_return Result<void>{};
  }

  asio::awaitable<Result<void>> StartTls(const TlsSettings& settings) override {
    if (auto err = wire_->CountOperation()) co_return std::unexpected(*err);
    wire_->MarkStartTls(settings);
    co_return Result<void>{};
  }

  bool Secure() const override { return wire_->Secure(); }
  std::string TlsVersion() const override { return wire_->TlsVersion(); }
  std::optional<std::string> ChannelBinding(std::string_view type) const override {
    return wire_->ChannelBinding(type);
  }
  void Close() override { wire_->MarkClosed(); }

 private:
  asio::steady_timer timer_;
  std::shared_ptr<MemoryWire> wire_;
};

MemoryConnection MakeMemoryConnection(bool secure, std::string tlsVersion) {
  MemoryConnection out;
  out.wire = std::make_shared<MemoryWire>();
  out.wire->SetSecure(secure, std::move(tlsVersion));
  out.connection.io = std::make_unique<asio::io_context>();
  // The transport's timer is bound to the io_context, so that has to exist first.
  out.connection.transport = std::make_unique<MemoryTransport>(*out.connection.io, out.wire);
  out.connection.peer = "fake:5222";
  return out;
}

}  // namespace zelltest
