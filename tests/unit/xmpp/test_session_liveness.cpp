// A served stream that sends no stanzas is pinged (XEP-0199) and ended with
// "connection timed out" when the ping's own answer does not come; stanzas
// keep it from being pinged, and a write that does not leave in the answer
// time ends it too. Short injected intervals: 150 ms without stanzas, 150 ms
// for the answer.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/written.h"
#include "xmpp/session.h"

namespace xmpp {
namespace {

using namespace std::chrono_literals;

using testing::J;
using testing::ParseWritten;

constexpr Liveness kShort{150ms, 150ms};

struct Watched {
  explicit Watched(Liveness liveness = kShort) {
    auto fake = zelltest::MakeMemoryConnection();
    wire = fake.wire;
    serve = zelltest::ServeMadeSession(std::move(fake.connection), router,
                                       {.info = zelltest::BoundTo(J("juliet@example.org/balcony")), .liveness = liveness});
  }
  // The next write is a ping to the server; returns its id.
  std::string TakePing() {
    auto written = wire->NextWritten(2s);
    if (!written) {
      ADD_FAILURE() << "no ping written";
      return {};
    }
    auto stanza = ParseWritten(*written);
    auto root = stanza.Root();
    EXPECT_EQ(root.Name(), "iq");
    EXPECT_EQ(root.Attr("type"), "get");
    EXPECT_EQ(root.Attr("to"), "example.org");
    EXPECT_TRUE(root.Child("ping", "urn:xmpp:ping").has_value()) << *written;
    return std::string(root.Attr("id").value_or(""));
  }
  Router router;
  std::shared_ptr<zelltest::MemoryWire> wire;
  std::unique_ptr<zelltest::ServeThread> serve;
};

TEST(SessionLiveness, UnansweredPingEndsTheSessionAsTimedOut) {
  // Read before serving starts, so no scheduling delay of this thread can
  // make the session's own intervals look shorter than they were.
  const auto started = Clock::now();
  Watched w;
  EXPECT_FALSE(w.TakePing().empty());
  auto ended = w.serve->Wait(2s);
  ASSERT_TRUE(ended) << "serving went on without an answer";
  ASSERT_FALSE(*ended);
  EXPECT_EQ(ended->error().text(), "connection timed out");
  EXPECT_TRUE(ended->error().Is(Errc::Timeout));
  // The stream was silent for its interval and the ping had its answer time.
  EXPECT_GE(Clock::now() - started, kShort.idle + kShort.answer);
  EXPECT_TRUE(w.wire->WaitClosed());
}

TEST(SessionLiveness, AnswersAndTrafficKeepTheSessionAlive) {
  Watched w;
  for (int round = 0; round < 3; ++round) {
    const std::string id = w.TakePing();
    w.wire->Inject("<iq type='result' from='example.org' id='" + id + "'/>");
  }
  // Steady traffic: no ping at all.
  const auto until = Clock::now() + 400ms;
  while (Clock::now() < until) {
    w.wire->Inject("<presence from='romeo@example.net/orchard'/>");
    EXPECT_TRUE(w.wire->ExpectNoPacket(50ms));
  }
  EXPECT_FALSE(w.serve->Wait(0ms)) << "serving must go on";
}

// What comes after the ping, every 30 ms until the answer time is over:
// none of it is the ping's answer, so the session ends all the same.
TEST(SessionLiveness, OnlyThePingsOwnAnswerCounts) {
  struct Case {
    const char* name;
    std::string after;  // "{id}" stands for the ping's id
  };
  const Case cases[] = {
      {"whitespace keepalives", " "},
      {"a stanza from the server", "<presence from='example.org'/>"},
      {"an answer with another id", "<iq type='result' from='example.org' id='{id}x'/>"},
      {"the answer from another address", "<iq type='result' from='romeo@example.net/orchard' id='{id}'/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watched w;
    const std::string id = w.TakePing();
    std::string after = c.after;
    if (auto at = after.find("{id}"); at != std::string::npos) after.replace(at, 4, id);
    std::optional<Result<void>> ended;
    for (auto until = Clock::now() + 2s; !ended && Clock::now() < until;) {
      w.wire->Inject(after);
      ended = w.serve->Wait(30ms);
    }
    ASSERT_TRUE(ended) << "serving went on without the answer";
    ASSERT_FALSE(*ended);
    EXPECT_EQ(ended->error().text(), "connection timed out");
  }
}

// An error answer is an answer: the server reads the stream.
TEST(SessionLiveness, AnErrorAnswerKeepsTheSessionAlive) {
  Watched w;
  for (int round = 0; round < 2; ++round) {
    const std::string id = w.TakePing();
    w.wire->Inject("<iq type='error' from='example.org' id='" + id +
                   "'><error type='cancel'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                   "</error></iq>");
  }
  EXPECT_FALSE(w.serve->Wait(0ms)) << "serving must go on";
}

// A peer that stops reading while it keeps sending: the stalled write ends
// the session within the answer time, long before any ping is due, and its
// sender learns that it failed.
TEST(SessionLiveness, AWriteThatDoesNotLeaveEndsTheSession) {
  Watched w(Liveness{.idle = 60s, .answer = 150ms});
  w.wire->StallWrites(true);
  const auto started = Clock::now();
  auto sending = std::async(std::launch::async, [&] {
    return w.serve->session().Send(Context::Background(), xml::Builder("presence").Finish());
  });
  std::optional<Result<void>> ended;
  for (auto until = Clock::now() + 2s; !ended && Clock::now() < until;) {
    w.wire->Inject("<presence from='romeo@example.net/orchard'/> ");
    ended = w.serve->Wait(20ms);
  }
  ASSERT_TRUE(ended) << "serving went on with a write that never left";
  ASSERT_FALSE(*ended);
  EXPECT_EQ(ended->error().text(), "connection timed out");
  EXPECT_TRUE(ended->error().Is(Errc::Timeout));
  EXPECT_GE(Clock::now() - started, 150ms);
  auto sent = sending.get();
  EXPECT_FALSE(sent) << "the stalled send counted as written";
  EXPECT_TRUE(w.wire->WaitClosed());
}

// Writes that leave, however many, do not end the session.
TEST(SessionLiveness, WritesThatLeaveKeepTheSession) {
  Watched w(Liveness{.idle = 60s, .answer = 150ms});
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(w.serve->session().Send(Context::Background(), xml::Builder("presence").Finish()));
    EXPECT_TRUE(w.wire->NextWritten());
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_FALSE(w.serve->Wait(200ms)) << "serving must go on";
}

}  // namespace
}  // namespace xmpp
