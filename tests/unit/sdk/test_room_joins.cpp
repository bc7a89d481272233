// The room-joining task on a memory session, the test thread playing the
// server: every join presence goes out before any answer, each room is
// entered and reported as its answer comes, and the lines keep the rooms'
// order whatever the order of the answers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "internal/client_access.h"
#include "sdk/client.h"
#include "support/memory_transport.h"
#include "support/output_capture.h"
#include "support/serve_thread.h"
#include "support/stanza_text.h"

namespace sdk {
namespace {

using namespace std::chrono_literals;
using internal::ClientAccess;

// The room's echo of the user's own join, marked as such by status 110. It carries no id, so the
// client can match it to a join only by its address, here the room plus the nick "alice".
std::string Self(std::string_view room) {
  return "<presence from='" + std::string(room) +
         "/alice' to='alice@example.org/zell'><x xmlns='http://jabber.org/protocol/muc#user'>"
         "<item role='participant'/><status code='110'/></x></presence>";
}

// Unlike the echo, a refusal repeats the id of the join presence it answers, so the test has to
// read that id from what the client wrote.
std::string Refusal(std::string_view room, std::string_view id) {
  return "<presence type='error' id='" + std::string(id) + "' from='" + std::string(room) +
         "/alice' to='alice@example.org/zell'><error type='auth'>"
         "<registration-required xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></presence>";
}

TEST(RoomJoins, PresencesGoOutTogetherAndLinesKeepTheRoomsOrder) {
  LoginInfo login;
  login.User = "alice@example.org";
  login.DisplayName = "alice";
  login.MucsToJoin = {"one@muc.example.org", "two@muc.example.org", "three@muc.example.org"};
  auto created = CreateClient(login, {}, {}, {}, {}, {});
  ASSERT_TRUE(created);
  XmppClient& client = **created;
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> phases;
  // Calls may come from a thread other than the test's, so the phases are pushed under the lock
  // and each push wakes the wait further down.
  client.roomJoinHandler = [&](XmppClient&, const xmpp::Jid& room, RoomJoinPhase phase) {
    std::lock_guard lock(mu);
    phases.push_back(std::string(phase == RoomJoinPhase::Joining  ? "joining "
                                 : phase == RoomJoinPhase::Joined ? "joined "
                                                                  : "failed ") +
                     room.Bare().Local());
    changed.notify_all();
  };

  auto fake = zelltest::MakeMemoryConnection();
  auto serve = zelltest::ServeMadeSession(std::move(fake.connection), client.Multiplexer,
                                          {.info = zelltest::BoundTo(*xmpp::Jid::Parse("alice@example.org/zell"))});
  ASSERT_TRUE(serve->Made());
  zelltest::OutputCapture out;
  // The task cannot finish before the test has answered, so it runs on its own thread. The future
  // is declared after the objects the task uses: on an early return it is destroyed first, and a
  // future from std::async waits for its task.
  auto joining = std::async(std::launch::async, [&] { ClientAccess::joinRooms(client, *serve->Made()); });

  std::vector<std::string> ids;
  for (std::string_view room : {"one", "two", "three"}) {
    // Nothing has been injected yet, so a client that waited for the first room's answer before
    // sending the second join could not get through this loop.
    auto chunk = fake.wire->NextWritten();
    ASSERT_TRUE(chunk) << "no join presence for " << room;
    auto presence = test::ParseStanza(*chunk);
    EXPECT_EQ(presence.Root().Attr("to"), std::string(room) + "@muc.example.org/alice");
    // Kept in the order of the rooms, so ids[1] belongs to "two".
    ids.emplace_back(presence.Root().Attr("id").value_or(""));
  }
  // The answers in reverse order; the first room's answer comes last.
  fake.wire->Inject(Self("three@muc.example.org"));
  fake.wire->Inject(Refusal("two@muc.example.org", ids[1]));
  {
    std::unique_lock lock(mu);
    // Five phases are the three "joining" ones plus "joined three" and "failed two". The sixth
    // cannot come yet, as room one has no answer.
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return phases.size() == 5; }));
  }
  // Entered and reported as its answer came, with its lines still to come.
  EXPECT_NE(ClientAccess::mucChannels(client).Get("three@muc.example.org"), nullptr);
  // Checked after both later answers were handled, so the missing lines are held back for room
  // one's turn and not merely late.
  EXPECT_EQ(out.StdoutLines(),
            (std::vector<std::string>{"Joining muc 1/3 \"one@muc.example.org\" with nickname \"alice\""}));
  fake.wire->Inject(Self("one@muc.example.org"));
  ASSERT_EQ(joining.wait_for(5s), std::future_status::ready);
  out.Stop();

  // Room two has no "joined" line: its refusal goes to stderr, checked next.
  EXPECT_EQ(out.StdoutLines(), (std::vector<std::string>{
                                   "Joining muc 1/3 \"one@muc.example.org\" with nickname \"alice\"",
                                   "joined muc 1/3",
                                   "Joining muc 2/3 \"two@muc.example.org\" with nickname \"alice\"",
                                   "Joining muc 3/3 \"three@muc.example.org\" with nickname \"alice\"",
                                   "joined muc 3/3",
                               }));
  EXPECT_EQ(out.StderrLines(),
            (std::vector<std::string>{"join two@muc.example.org refused: registration-required (auth)"}));
  // The phases follow the answers (three, two, one), while the printed lines follow the list of
  // rooms.
  EXPECT_EQ(phases, (std::vector<std::string>{"joining one", "joining two", "joining three", "joined three",
                                              "failed two", "joined one"}));
  EXPECT_NE(ClientAccess::mucChannels(client).Get("one@muc.example.org"), nullptr);
  EXPECT_EQ(ClientAccess::mucChannels(client).Get("two@muc.example.org"), nullptr);
}

}  // namespace
}  // namespace sdk
