#pragma once
// A client session over a memory wire, served on a thread of its own. The
// test plays the server: it injects stanzas and reads what the client wrote,
// stanza by stanza.
//
// Threads: the serving thread (zelltest::ServeThread) owns the session and
// the transport; the test thread reaches them through the wire. What the
// client wrote is parsed on the thread that asks for it, under mu_.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "xmpp/router.h"
#include "xmpp/session.h"
#include "xmpp/stanza_ids.h"
#include "xmpp/xml/parser.h"

namespace sdk::test {

using namespace std::chrono_literals;

class FakeStream {
 public:
  // Makes the session for `bound`, with ids from `ids`, and serves it with
  // `router`, which must outlive the stream.
  explicit FakeStream(const xmpp::Router& router, std::string bound = "me@example.org/zell",
                      xmpp::StanzaIdSource ids = xmpp::RandomStanzaId);
  FakeStream(const FakeStream&) = delete;
  FakeStream& operator=(const FakeStream&) = delete;

  std::shared_ptr<xmpp::Session> session() const { return serve_->Made().value(); }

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

 private:
  // Parses what was written since the last call (mu_ held).
  void ParseLocked(std::string_view all);

  std::shared_ptr<zelltest::MemoryWire> wire_;
  std::mutex mu_;  // guards the parse state below
  xmpp::xml::StreamParser written_;
  std::size_t parsed_ = 0;  // bytes of the wire's log fed to written_
  std::vector<std::string> stanzas_;
  int syncs_ = 0;      // Sync requests sent
  int syncsDone_ = 0;  // their answers seen
  std::unique_ptr<zelltest::ServeThread> serve_;  // last: stops serving first
};

}  // namespace sdk::test
