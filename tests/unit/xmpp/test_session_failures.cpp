// A served session whose connection breaks at every point of one scripted
// exchange in turn: whatever operation fails, Serve returns with an error,
// every waiting caller is released with an error, and the session is closed.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/written.h"
#include "xmpp/session.h"
#include "xmpp/stanza.h"

namespace xmpp {
namespace {

using namespace std::chrono_literals;
using zelltest::MemoryWire;
using zelltest::ServeThread;

// Generous bounds: a healthy run never comes near them, a hang trips them.
constexpr auto kStep = 2s;
constexpr auto kEnd = 5s;

std::string AttrOf(const xml::Stanza& s, std::string_view name) {
  return s.Empty() ? "" : std::string(s.Root().Attr(name).value_or(""));
}

// The next chunk the client writes, or nothing once Serve has returned and
// left nothing more behind, so a broken run does not wait out the timeout.
std::optional<std::string> NextOrEnd(MemoryWire& wire, ServeThread& serve) {
  const auto deadline = std::chrono::steady_clock::now() + kStep;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto chunk = wire.NextWritten(10ms)) return chunk;
    if (serve.Wait(0ms)) return wire.NextWritten(0ms);
  }
  return std::nullopt;
}

// What one run of the exchange got through.
struct Outcome {
  bool complete = false;      // every step was seen through to its answer
  bool failureFired = false;  // the armed operation was reached
  std::optional<Result<void>> served;
};

// Plays the server for one exchange, with the connection set to break at
// operation `failAt` (0: never), and checks what must hold however it ends.
Outcome Exchange(int failAt) {
  Outcome run;
  auto fake = zelltest::MakeMemoryConnection();
  auto wire = fake.wire;
  wire->FailOperation(failAt);  // armed before Serve makes its first read

  std::atomic<int> delivered = 0;
  Router router;
  router.AddMessageRoute("chat", "body", [&](const MessageHeader&, xml::ElementView) -> std::optional<Error> {
    ++delivered;
    return std::nullopt;
  });
  auto serve = zelltest::ServeMadeSession(std::move(fake.connection), router,
                                          {.info = zelltest::BoundTo(testing::J("juliet@example.org/balcony"))});
  Session& session = serve->session();
  bool ok = true;

  // Inbound: a message for the receiver and a request nobody handles.
  wire->Inject("<message type='chat' id='in-1' from='romeo@example.net/orchard'><body>hi</body></message>");
  wire->Inject("<iq type='get' id='q1' from='romeo@example.net/orchard'>"
               "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>");
  if (auto reply = NextOrEnd(*wire, *serve)) {
    auto answer = testing::ParseWritten(*reply);
    EXPECT_EQ(AttrOf(answer, "id"), "q1");
    EXPECT_EQ(AttrOf(answer, "type"), "error");
    auto error = answer.Empty() ? std::nullopt : ReadStanzaError(answer.Root());
    EXPECT_TRUE(error && error->condition == "service-unavailable") << *reply;
  } else {
    ok = false;
  }

  // Outbound from another thread.
  auto sent = std::async(std::launch::async, [&] {
    xml::Builder b("message");
    b.Attr("to", "romeo@example.net").Attr("id", "out-1").Attr("type", "chat").Start("body").Text("hello").End();
    return session.Send(Context::Background(), std::move(b).Finish());
  });
  const bool sendWritten = [&] {
    auto chunk = NextOrEnd(*wire, *serve);
    return chunk && chunk->find("id='out-1'") != std::string::npos;
  }();
  ok = ok && sendWritten;
  EXPECT_EQ(sent.wait_for(kEnd), std::future_status::ready) << "Send never returned";
  if (auto result = sent.get(); result) {
    EXPECT_TRUE(sendWritten) << "Send reported success for a stanza that never went out";
  }

  // A round trip from another thread, answered by the server.
  auto asked = std::async(std::launch::async, [&] {
    xml::Builder b("iq");
    b.Attr("type", "get").Attr("to", "example.org").Start("query", "jabber:iq:version").End();
    return session.SendIq(Context::Background(), std::move(b).Finish());
  });
  // The server answers and ends the stream in one chunk, so a session that
  // read the answer has read the end too.
  bool answered = false;
  if (auto chunk = NextOrEnd(*wire, *serve)) {
    auto request = testing::ParseWritten(*chunk);
    const std::string id = AttrOf(request, "id");
    EXPECT_FALSE(id.empty()) << *chunk;
    wire->Inject("<iq type='result' id='" + id +
                 "' from='example.org'><query xmlns='jabber:iq:version'><name>x</name></query></iq>"
                 "</stream:stream>");
    answered = true;
  } else {
    EXPECT_TRUE(serve->Wait(0ms)) << "the request was not written, yet the session goes on";
    wire->Inject("</stream:stream>");
  }
  EXPECT_EQ(asked.wait_for(kEnd), std::future_status::ready) << "SendIq never returned";
  auto response = asked.get();
  if (response) {
    EXPECT_TRUE(answered) << "SendIq returned a response the server never sent";
    EXPECT_EQ(AttrOf(*response, "type"), "result");
  }
  ok = ok && answered && response.has_value();

  run.served = serve->Wait(kEnd);
  EXPECT_TRUE(run.served) << "Serve did not return";
  run.failureFired = failAt > 0 && wire->Operations() >= failAt;
  if (run.served) {
    if (ok) {
      // The server ended the stream in order; only our closing tag can have
      // been lost, which changes nothing for the caller.
      EXPECT_TRUE(*run.served) << run.served->error().text();
    } else {
      EXPECT_FALSE(*run.served) << "an exchange cut short ended with no error";
    }
  }
  run.complete = ok && !run.failureFired;
  if (run.complete) {
    EXPECT_EQ(delivered.load(), 1);
    EXPECT_TRUE(wire->AllWritten().ends_with("</stream:stream>"));
  }
  EXPECT_TRUE(wire->WaitClosed(kEnd));
  EXPECT_TRUE(session.Closed());

  // Callers that come after the end are refused at once.
  auto late = session.Send(Context::Background(), xml::Builder("presence").Finish());
  EXPECT_FALSE(late);
  return run;
}

TEST(SessionFailures, EveryOperationOfAnExchangeCanFail) {
  constexpr int kMaxOperations = 200;
  int n = 1;
  for (; n <= kMaxOperations; ++n) {
    SCOPED_TRACE("failing operation " + std::to_string(n));
    const Outcome run = Exchange(n);
    if (::testing::Test::HasFailure()) break;
    if (!run.failureFired) {
      EXPECT_TRUE(run.complete) << "the armed operation was never reached, yet the exchange did not finish";
      break;
    }
  }
  EXPECT_GT(n, 1) << "the very first operation was never reached";
  EXPECT_LE(n, kMaxOperations) << "the exchange never finished without reaching the armed operation";
}

}  // namespace
}  // namespace xmpp
