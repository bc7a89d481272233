#pragma once
// An in-memory transport at the socket seam, for tests and fuzz targets.
// The test plays the server on the wire: it injects what the server says,
// reads what the client wrote, and can break the connection at its n-th
// operation. The session side (ReadSome, Write, StartTls, Close) runs on the
// session's owner thread; the test side (MemoryWire) may be used from any
// thread, so nothing in it touches asio.
//
//   auto fake = zelltest::MakeMemoryConnection();
//   fake.wire->Inject("<message .../>");
//   auto session = xmpp::MakeSessionForTesting(std::move(fake.connection), info);
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "xmpp/transport.h"

namespace zelltest {

using namespace std::chrono_literals;

class MemoryWire {
 public:
  // Bytes from the server to the client.
  void Inject(std::string_view bytes);
  // The server ends the byte stream: reads fail with Errc::Closed after
  // what was injected before.
  void InjectEnd();
  // The next read (after what was injected before) fails with this error.
  void InjectError(xmpp::Error error);
  // Each read takes at most `bytes` (at least 1) of what was injected, as a
  // network that delivers in small pieces would.
  void LimitReads(std::size_t bytes);

  // The next chunk the client wrote (one Write call), waiting up to timeout.
  std::optional<std::string> NextWritten(std::chrono::milliseconds timeout = 2s);
  // The next chunk equals `expected`.
  ::testing::AssertionResult Expect(std::string_view expected, std::chrono::milliseconds timeout = 2s);
  // Nothing is written within `wait`.
  ::testing::AssertionResult ExpectNoPacket(std::chrono::milliseconds wait = 100ms);
  // Everything written so far, in order, including chunks already taken.
  std::string AllWritten() const;
  // Waits until `done` holds for everything written so far; it is called
  // on the waiting thread, under the wire's lock, after each write.
  bool WaitWritten(const std::function<bool(std::string_view all)>& done, std::chrono::milliseconds timeout = 2s);
  // Waits until the session has closed the transport.
  bool WaitClosed(std::chrono::milliseconds timeout = 2s);

  // Makes the n-th transport operation (1-based: each ReadSome, Write and
  // StartTls call counts) fail, and every one after it, as a broken
  // connection would. 0 turns the switch off.
  void FailOperation(int n);
  int Operations() const;

  // While on, writes do not complete (a peer that stopped reading) until
  // turned off or the transport is closed.
  void StallWrites(bool stall);

  // Called on the owner thread after each write is recorded: a scripted
  // server answers here with Inject.
  void OnWrite(std::function<void(std::string_view)> responder);

  // How the transport presents itself.
  void SetSecure(bool secure, std::string tlsVersion = "TLSv1.3");
  // Channel binding data of `type`, handed out while the transport is secure.
  void SetChannelBinding(std::string type, std::string data);
  bool Secure() const;
  std::string TlsVersion() const;
  std::optional<std::string> ChannelBinding(std::string_view type) const;
  // The settings of the last StartTls call, if any.
  std::optional<xmpp::TlsSettings> StartTlsSettings() const;
  bool Closed() const;
  bool WritesStalled() const;

 private:
  friend class MemoryTransport;
  // For the transport, on the owner thread.
  std::optional<xmpp::Error> CountOperation();
  // A read: bytes, an error, or nothing yet.
  std::optional<xmpp::Result<std::string>> TakeInbound(std::size_t max);
  void Record(std::string_view bytes);
  void MarkStartTls(const xmpp::TlsSettings& settings);
  void MarkClosed();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string inbound_;
  std::deque<xmpp::Error> inboundEnd_;  // an error once inbound_ is drained
  std::deque<std::string> written_;
  std::string log_;
  std::function<void(std::string_view)> responder_;
  std::size_t readLimit_ = 0;  // 0: no limit
  int operations_ = 0;
  int failAt_ = 0;
  bool broken_ = false;
  bool secure_ = false;
  std::string tlsVersion_;
  std::map<std::string, std::string, std::less<>> bindings_;
  std::optional<xmpp::TlsSettings> startTls_;
  bool closed_ = false;
  bool stallWrites_ = false;
};

struct MemoryConnection {
  xmpp::Connection connection;
  std::shared_ptr<MemoryWire> wire;
};

// A connection over a memory transport with an io_context of its own. By
// default it is secured (TLS 1.3) so negotiation may start at SASL.
MemoryConnection MakeMemoryConnection(bool secure = true, std::string tlsVersion = "TLSv1.3");

}  // namespace zelltest
