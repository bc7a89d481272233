// A served stream that falls silent is pinged (XEP-0199) and ended with
// "connection timed out" when nothing answers; any arrival keeps it alive.
// Short injected intervals: 150 ms of silence, 150 ms for the answer.
#include <gtest/gtest.h>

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
  Watched() {
    auto fake = zelltest::MakeMemoryConnection();
    wire = fake.wire;
    serve = zelltest::ServeMadeSession(std::move(fake.connection), router,
                                       {.info = zelltest::BoundTo(J("juliet@example.org/balcony")), .liveness = kShort});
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

}  // namespace
}  // namespace xmpp
