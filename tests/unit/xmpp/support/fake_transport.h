#pragma once
// A transport at the socket seam for tests. The session side (ReadSome,
// Write, StartTls, Close) runs on the session's owner thread; the test side
// (FakeWire) may be used from any thread, so nothing in it touches asio.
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

namespace xmpp::testing {

using namespace std::chrono_literals;

class FakeWire {
 public:
  // Bytes from the server to the client.
  void Inject(std::string_view bytes);
  // The server ends the byte stream: reads fail with Errc::Closed after
  // what was injected before.
  void InjectEnd();
  // The next read (after what was injected before) fails with this error.
  void InjectError(Error error);

  // The next chunk the client wrote (one Write call), waiting up to timeout.
  std::optional<std::string> NextWritten(std::chrono::milliseconds timeout = 2s);
  // The next chunk equals `expected`.
  ::testing::AssertionResult Expect(std::string_view expected, std::chrono::milliseconds timeout = 2s);
  // Nothing is written within `wait`.
  ::testing::AssertionResult ExpectNoPacket(std::chrono::milliseconds wait = 100ms);
  // Everything written so far, in order, including chunks already taken.
  std::string AllWritten() const;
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
  void SetChannelBinding(std::string type, std::string data);
  bool Secure() const;
  std::string TlsVersion() const;
  std::optional<std::string> ChannelBinding(std::string_view type) const;
  // The settings of the last StartTls call, if any.
  std::optional<TlsSettings> StartTlsSettings() const;
  bool Closed() const;
  bool WritesStalled() const;

 private:
  friend class FakeTransport;
  // For the transport, on the owner thread.
  std::optional<Error> CountOperation();
  // A read: bytes, an error, or nothing yet.
  std::optional<Result<std::string>> TakeInbound(std::size_t max);
  void Record(std::string_view bytes);
  void MarkStartTls(const TlsSettings& settings);
  void MarkClosed();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string inbound_;
  std::deque<Error> inboundEnd_;  // an error once inbound_ is drained
  std::deque<std::string> written_;
  std::string log_;
  std::function<void(std::string_view)> responder_;
  int operations_ = 0;
  int failAt_ = 0;
  bool broken_ = false;
  bool secure_ = false;
  std::string tlsVersion_;
  std::map<std::string, std::string, std::less<>> bindings_;
  std::optional<TlsSettings> startTls_;
  bool closed_ = false;
  bool stallWrites_ = false;
};

struct FakeConnection {
  Connection connection;
  std::shared_ptr<FakeWire> wire;
};

// A connection over a fake transport with an io_context of its own. By
// default it is secured (TLS 1.3) so negotiation may start at SASL.
FakeConnection MakeFakeConnection(bool secure = true, std::string tlsVersion = "TLSv1.3");

}  // namespace xmpp::testing
