#pragma once
// A client session over an in-memory byte stream, served on a thread of its
// own. The test plays the server: it injects stanzas and reads what the
// client wrote.
//
// Threads: the serving thread owns the session's io_context and the
// transport; the test thread reaches them only through the shared Pipe
// (under its lock) and posts.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "xmpp/router.h"
#include "xmpp/session.h"
#include "xmpp/xml/parser.h"

namespace sdk::test {

using namespace std::chrono_literals;

class FakeStream {
 public:
  // Makes the session for `bound`, with ids from `ids`, and serves it with
  // `router`, which must outlive the stream.
  explicit FakeStream(const xmpp::Router& router, std::string bound = "me@example.org/zell",
                      xmpp::StanzaIdSource ids = xmpp::RandomStanzaId);
  ~FakeStream();
  FakeStream(const FakeStream&) = delete;
  FakeStream& operator=(const FakeStream&) = delete;

  std::shared_ptr<xmpp::Session> session() const { return session_; }

  // Bytes from the server.
  void Inject(std::string_view xml);
  // Every stanza the client has written so far, as XML text (the stream's
  // closing tag and a stream error included: "</stream:stream>" and the
  // error element).
  std::vector<std::string> Written();
  // Waits until at least `count` stanzas were written; returns them all.
  std::vector<std::string> WaitForWritten(std::size_t count, std::chrono::milliseconds timeout = 5s);
  // Returns once everything the client queued before the call is written:
  // a request whose answer comes after it in the writer's order. The
  // answer is left out of Written(). False when it did not come in time.
  bool Sync(std::chrono::milliseconds timeout = 5s);
  // Waits until serving has ended and returns its outcome.
  xmpp::Result<void> WaitForEnd(std::chrono::milliseconds timeout = 5s);

  struct Pipe;

 private:
  std::shared_ptr<Pipe> pipe_;
  std::shared_ptr<xmpp::Session> session_;
  std::thread serving_;
};

}  // namespace sdk::test
