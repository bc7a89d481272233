// Stanzas over the parser's limits that a stock server passes on: each is
// skipped with one line naming it and its sender, and the session goes on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/connected_client.h"
#include "support/output_capture.h"
#include "support/peer.h"
#include "support/bed.h"
#include "support/output_capture.h"

namespace {

using namespace std::chrono_literals;

// The three oversized stanzas go out ahead of a good one on the same stream, so the arrival of
// "after" shows both that they were passed over and that the connection is still being read.
TEST(Limits, StanzasOverALimitAreSkippedAndTheSessionGoesOn) {
  auto bed = zelltest::Shared();
  ASSERT_TRUE(bed.has_value()) << bed.error();
  auto peer = zelltest::Peer::Start(**bed, {.user = "user2"});
  ASSERT_TRUE(peer.has_value()) << peer.error();

  std::mutex mu;  // guards bodies: the handler runs on the connection thread
  std::condition_variable cv;
  std::vector<std::string> bodies;
  zelltest::ConnectedClient client(zelltest::BedLogin("user1", "alice"),
                                  {.dm = [&](sdk::XmppClient&, const sdk::XMPPChatMessage& m) {
                                    std::lock_guard lock(mu);
                                    bodies.push_back(m.CleanedBody ? *m.CleanedBody : "");
                                    cv.notify_all();
                                  }});
  zelltest::OutputCapture out;
  client.Start();
  ASSERT_TRUE(zelltest::ConnectedClient::WaitUntil([&] { return client.HasSession(); }));
  const std::string to = client.Address();

  std::string deep;
  // 33 nested elements pass the limit of 32 by themselves, however the message element around them
  // is counted.
  for (int i = 0; i < 33; ++i) deep += "<x xmlns='urn:example:deep'>";
  for (int i = 0; i < 33; ++i) deep += "</x>";
  std::string attributes;
  // Attributes a0 to a64 make 65, one over the limit even if xmlns is not counted.
  for (int i = 0; i < 65; ++i) attributes += " a" + std::to_string(i) + "='1'";
  // 100 KB on the peer's wire; the server writes each quote as &apos;.
  const std::string quotes(100'000, '\'');
  // At six bytes for each &apos; the 100,000 quotes grow to 600,000 bytes, over the limit of
  // 524,288, while the peer sends far less than that.
  const std::string cases[] = {
      "<message type='chat' to='" + to + "'><body>deep</body>" + deep + "</message>",
      "<message type='chat' to='" + to + "'><body>wide</body><x xmlns='urn:example:wide'" + attributes + "/></message>",
      "<message type='chat' to='" + to + "'><body>" + quotes + "</body></message>",
      "<message type='chat' to='" + to + "'><body>after</body></message>",
  };
  for (const std::string& xml : cases) ASSERT_TRUE((*peer)->SendRaw(xml));

  {
    // The wait ends at the first body. An oversized message that was handed on would have come
    // before "after" and made the list differ.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 15s, [&] { return !bodies.empty(); }));
    EXPECT_EQ(bodies, std::vector<std::string>{"after"});
  }
  const std::string from = "\"" + (*peer)->Jid() + "\"";
  const std::string expected[] = {
      "skipped message from " + from + ": elements nested deeper than the limit of 32",
      "skipped message from " + from + ": element with more attributes than the limit of 64",
      "skipped message from " + from + ": stanza larger than the limit of 524288 bytes",
  };
  std::vector<std::string> skipped;
  // Other output is ignored, but the number and order of the skip lines must match.
  for (const auto& line : out.StdoutLines()) {
    if (line.starts_with("skipped ")) skipped.push_back(line);
  }
  EXPECT_EQ(skipped, std::vector<std::string>(std::begin(expected), std::end(expected))) << out.Stdout();
  EXPECT_TRUE(client.HasSession());
  // A zero timeout just polls: no value means the connection has not ended.
  EXPECT_FALSE(client.Wait(0ms).has_value()) << "Connect returned";
}

}  // namespace
