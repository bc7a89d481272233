// Room joins against a scripted room on a memory transport: the test thread
// plays the server, Join runs on a thread of its own, and the session is
// served on a third.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "support/memory_transport.h"
#include "support/serve_thread.h"
#include "support/written.h"
#include "xmpp/muc.h"
#include "xmpp/muc_self_ping.h"

namespace xmpp {
namespace {

using namespace std::chrono_literals;

using testing::IsHexId;
using testing::J;
using testing::ParseWritten;

// Replaces each occurrence and continues behind the inserted text, so a replacement containing the
// pattern does not loop. The pattern must not be empty, since an empty one matches everywhere.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Status 110 is how a room marks a presence as the receiver's own, whatever nick it carries.
constexpr std::string_view kSelf = "<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/></x>";
// Carries no status 110, so a join confirmed with it has to be recognised by the address alone.
constexpr std::string_view kItem =
    "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='participant'/></x>";

// The pieces are pasted in without escaping. attrs follows the to attribute directly, so it has to
// begin with a space, as in " type='error'".
std::string Presence(std::string_view from, std::string_view inner, std::string_view attrs = "") {
  return "<presence from='" + std::string(from) + "' to='alice@example.com/desk'" + std::string(attrs) + ">" +
         std::string(inner) + "</presence>";
}

// A served session with a room client on it. Members are destroyed in
// reverse: the serving thread stops before the routes' owner goes.
struct RoomBed {
  RoomBed() {
    muc.RegisterRoutes(router);
    auto fake = zelltest::MakeMemoryConnection();
    wire = fake.wire;
    serve = zelltest::ServeMadeSession(std::move(fake.connection), router,
                                       {.info = zelltest::BoundTo(J("alice@example.com/desk"))});
    session = &serve->session();
  }

  // The occupant is converted on the calling thread, before the new one starts, because the view
  // may point into a temporary such as room + "/alice" that is gone once this call returns. The
  // context is copied for the same reason. The bed itself is only borrowed and must outlive the
  // returned future, whose destructor waits for the join.
  std::future<Result<std::shared_ptr<MucChannel>>> StartJoin(const Context& ctx, std::string_view occupant) {
    return std::async(std::launch::async, [this, ctx, occupant = J(occupant)] {
      return muc.Join(ctx, *session, occupant);
    });
  }

  // The join presence the client wrote; checks its shape and returns its id.
  std::string TakeJoinPresence(std::string_view occupant) {
    auto chunk = wire->NextWritten();
    if (!chunk) {
      // ASSERT macros return without a value and so cannot be used in a function returning a
      // string. The failure is recorded by hand, and the caller goes on with an empty id.
      ADD_FAILURE() << "no join presence written";
      return {};
    }
    auto stanza = ParseWritten(*chunk);
    auto root = stanza.Root();
    EXPECT_EQ(root.Name(), "presence");
    EXPECT_EQ(root.Attr("to"), occupant);
    // A presence without a type announces availability, which is what enters a room; "unavailable"
    // would mean leaving it.
    EXPECT_FALSE(root.Attr("type"));
    std::string id(root.Attr("id").value_or(""));
    EXPECT_TRUE(IsHexId(id)) << id;
    auto children = root.Children();
    EXPECT_EQ(children.size(), 1u);
    if (!children.empty()) {
      EXPECT_EQ(children[0].Name(), "x");
      EXPECT_EQ(children[0].Namespace(), kMucNs);
      // An empty x element is a plain join: it carries no password and no request about history.
      EXPECT_TRUE(children[0].Nodes().empty());
      EXPECT_EQ(children[0].AttrCount(), 0u);
    }
    return id;
  }

  MucClient muc;
  Router router;
  std::shared_ptr<zelltest::MemoryWire> wire;
  std::unique_ptr<zelltest::ServeThread> serve;
  Session* session = nullptr;  // owned by serve
};

class MucTest : public ::testing::Test {
 protected:
  // A safety net only: a join that never ends fails the test instead of
  // hanging it.
  Context ctx_ = Context::WithTimeout(Context::Background(), 10s).first;
  RoomBed bed_;
};

struct AnswerCase {
  std::string name;
  std::vector<std::string> answers;  // "{id}" stands for the join presence's id
  std::string occupant;              // expected channel occupant; empty when refused
  std::string errorText;             // expected error text when refused
};

TEST_F(MucTest, JoinEndsOnOwnPresenceOrRefusal) {
  const std::string refusal =
      "<error type='auth'><registration-required xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
      "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>Membership is required</text></error>";
  // The first case surrounds the real confirmation with near misses: another nick in our room, and
  // our nick in another room. The refusals are recognised in different ways. One comes from the
  // bare service address and can be matched only by its id; the last has no id and can be matched
  // only by its sender. The expected text is built as condition, type in brackets, then the room's
  // own text if it sent one, as in "registration-required (auth): Membership is required".
  const std::vector<AnswerCase> cases = {
      {"own address after other occupants and other rooms",
       {Presence("room@muc.example.com/bob", kItem), Presence("other@muc.example.com/alice", kItem),
        Presence("room@muc.example.com/alice", kItem)},
       "room@muc.example.com/alice",
       ""},
      {"status 110 under a nick the room rewrote",
       {Presence("room@muc.example.com/bob", kItem), Presence("room@muc.example.com/Alice (2)", kSelf)},
       "room@muc.example.com/Alice (2)",
       ""},
      {"error presence from the room",
       {Presence("room@muc.example.com/alice", refusal, " type='error' id='{id}'")},
       "",
       "join room@muc.example.com refused: registration-required (auth): Membership is required"},
      {"error presence from elsewhere carrying our id",
       {Presence("muc.example.com", "<error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
                 " type='error' id='{id}'")},
       "",
       "join room@muc.example.com refused: not-allowed (cancel)"},
      {"error presence without a condition",
       {Presence("room@muc.example.com/alice", "", " type='error'")},
       "",
       "join room@muc.example.com refused: error presence without a condition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bed for each case, so that a room joined or refused in one row cannot influence the next.
    RoomBed bed;
    auto joining = bed.StartJoin(ctx_, "room@muc.example.com/alice");
    // Has to come before the answers: it yields the id they quote, and once the presence is
    // written the join is under way.
    const std::string id = bed.TakeJoinPresence("room@muc.example.com/alice");
    for (const auto& answer : c.answers) bed.wire->Inject(Replace(answer, "{id}", id));
    auto joined = joining.get();

    if (c.occupant.empty()) {
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error().code(), Errc::StanzaError);
      EXPECT_EQ(joined.error().text(), c.errorText);
      EXPECT_EQ(bed.muc.Joined(J("room@muc.example.com")), nullptr);
    } else {
      ASSERT_TRUE(joined) << joined.error().text();
      EXPECT_EQ((*joined)->Occupant(), J(c.occupant));
      // The client's table holds the very channel that Join returned, not a second one for the
      // same room.
      EXPECT_EQ(bed.muc.Joined(J("room@muc.example.com")), *joined);
    }
    // False means that serving has not ended. A refusal concerns one join and must leave the
    // session usable.
    EXPECT_FALSE(bed.serve->Wait(0ms)) << "serving must go on";
  }
}

TEST_F(MucTest, JoinedRoomsFollowOurOwnPresencesThroughRoomNoise) {
  std::vector<std::string> ids;
  for (std::string room : {"one@muc.example.com", "two@muc.example.com"}) {
    auto joining = bed_.StartJoin(ctx_, room + "/alice");
    ids.push_back(bed_.TakeJoinPresence(room + "/alice"));
    bed_.wire->Inject(Presence(room + "/alice", kSelf));
    ASSERT_TRUE(joining.get()) << room;
  }
  EXPECT_NE(ids[0], ids[1]);

  // Kicked from one room, renamed in the other, invited to a third, presence
  // of an unknown room: the table follows, nothing is sent and the stream
  // goes on.
  bed_.wire->Inject(Presence("one@muc.example.com/alice",
                             "<x xmlns='http://jabber.org/protocol/muc#user'><item role='none'/>"
                             "<status code='307'/><status code='110'/></x>",
                             " type='unavailable'"));
  bed_.wire->Inject(Presence("two@muc.example.com/alice",
                             "<x xmlns='http://jabber.org/protocol/muc#user'><item nick='alicia' role='participant'/>"
                             "<status code='303'/><status code='110'/></x>",
                             " type='unavailable'"));
  bed_.wire->Inject(
      "<message type='normal' from='three@muc.example.com'><x xmlns='http://jabber.org/protocol/muc#user'>"
      "<invite from='bob@example.com'/></x></message>");
  bed_.wire->Inject(Presence("nowhere@muc.example.com/alice", kSelf));
  EXPECT_TRUE(bed_.wire->ExpectNoPacket(100ms));
  EXPECT_FALSE(bed_.serve->Wait(0ms));
  EXPECT_EQ(bed_.muc.Joined(J("one@muc.example.com")), nullptr);
  ASSERT_NE(bed_.muc.Joined(J("two@muc.example.com")), nullptr);
  EXPECT_EQ(bed_.muc.Joined(J("two@muc.example.com"))->Occupant(), J("two@muc.example.com/alicia"));
  EXPECT_EQ(bed_.muc.Joined(J("three@muc.example.com")), nullptr);
  EXPECT_EQ(bed_.muc.JoinedRooms().size(), 1u);
  EXPECT_EQ(bed_.muc.ForgetAll().size(), 1u);
  EXPECT_TRUE(bed_.muc.JoinedRooms().empty());
}

TEST_F(MucTest, CancelledJoinGivesUpAndLeavesNoTrace) {
  // Derived from ctx_, so the ten-second safety net still applies besides the explicit cancel.
  auto [ctx, cancel] = Context::WithCancel(ctx_);
  auto joining = bed_.StartJoin(ctx, "room@muc.example.com/alice");
  bed_.TakeJoinPresence("room@muc.example.com/alice");
  EXPECT_EQ(joining.wait_for(100ms), std::future_status::timeout) << "a join has no time limit of its own";
  cancel();
  auto joined = joining.get();
  ASSERT_FALSE(joined);
  EXPECT_TRUE(joined.error().Is(Errc::Cancelled)) << joined.error().text();

  // A late confirmation finds no pending join; the room can be joined again.
  bed_.wire->Inject(Presence("room@muc.example.com/alice", kSelf));
  // The pause also lets the late presence be handled before the second join starts. Otherwise it
  // could be taken as the confirmation of that join.
  EXPECT_TRUE(bed_.wire->ExpectNoPacket(50ms));
  EXPECT_EQ(bed_.muc.Joined(J("room@muc.example.com")), nullptr);
  auto again = bed_.StartJoin(ctx_, "room@muc.example.com/alice");
  bed_.TakeJoinPresence("room@muc.example.com/alice");
  bed_.wire->Inject(Presence("room@muc.example.com/alice", kSelf));
  EXPECT_TRUE(again.get());
}

TEST_F(MucTest, JoinEndsWhenTheStreamEnds) {
  auto joining = bed_.StartJoin(ctx_, "room@muc.example.com/alice");
  bed_.TakeJoinPresence("room@muc.example.com/alice");
  bed_.wire->InjectEnd();
  auto joined = joining.get();
  ASSERT_FALSE(joined);
  // The code shows what ended the join: the closed stream, not the time limit of ctx_.
  EXPECT_EQ(joined.error().code(), Errc::Closed) << joined.error().text();
}

TEST_F(MucTest, JoinNeedsRoomAndNick) {
  for (std::string_view occupant : {"muc.example.com/alice", "room@muc.example.com"}) {
    auto joined = bed_.muc.Join(ctx_, *bed_.session, J(occupant));
    ASSERT_FALSE(joined) << occupant;
    EXPECT_EQ(joined.error().code(), Errc::Address) << occupant;
  }
  EXPECT_TRUE(bed_.wire->ExpectNoPacket(50ms));
}

// A join belongs to its session: the new session's join neither waits for
// the old one's nor fails because of it.
TEST(MucSessions, ANewSessionsJoinNeitherWaitsOnNorFailsBecauseOfAnOldOne) {
  const auto ctx = Context::WithTimeout(Context::Background(), 10s).first;
  for (bool oldClosed : {true, false}) {
    SCOPED_TRACE(oldClosed ? "the old session closed" : "the old session still open");
    RoomBed bed;
    auto oldJoin = bed.StartJoin(ctx, "room@muc.example.com/alice");
    bed.TakeJoinPresence("room@muc.example.com/alice");
    // A second join on the same session is still refused.
    auto twice = bed.muc.Join(ctx, *bed.session, J("room@muc.example.com/alice"));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(), "join room@muc.example.com: a join of this room is already in progress");
    if (oldClosed) {
      bed.wire->InjectEnd();
      ASSERT_TRUE(bed.serve->Wait());
    }

    // The next session, with the same room client and routes.
    auto fake = zelltest::MakeMemoryConnection();
    auto next = zelltest::ServeMadeSession(std::move(fake.connection), bed.router,
                                           {.info = zelltest::BoundTo(J("alice@example.com/desk"))});
    auto newJoin = std::async(std::launch::async, [&] {
      return bed.muc.Join(ctx, next->session(), J("room@muc.example.com/alice"));
    });
    auto chunk = fake.wire->NextWritten();
    ASSERT_TRUE(chunk) << "the new session's join presence was not sent";
    const std::string id(ParseWritten(*chunk).Root().Attr("id").value_or(""));
    // The old join gives way at once, not at its next poll.
    ASSERT_EQ(oldJoin.wait_for(2s), std::future_status::ready);
    auto given = oldJoin.get();
    ASSERT_FALSE(given);
    EXPECT_TRUE(given.error().Is(Errc::Closed)) << given.error().text();

    if (oldClosed) {
      // The old session's room task, going on to its next join, leaves the
      // new session's join alone.
      auto late = bed.muc.Join(ctx, *bed.session, J("room@muc.example.com/alice"));
      ASSERT_FALSE(late);
      EXPECT_TRUE(late.error().Is(Errc::Closed)) << late.error().text();
    }
    fake.wire->Inject(Presence("room@muc.example.com/alice", kSelf));
    auto joined = newJoin.get();
    ASSERT_TRUE(joined) << joined.error().text();
    EXPECT_EQ(bed.muc.Joined(J("room@muc.example.com")), *joined);
    EXPECT_FALSE(next->Wait(0ms)) << "serving must go on";
  }
}

// Several rooms at once: every presence goes out before any answer, each
// join ends as its own answer comes, a room listed twice is joined again
// after its first answer, and a closing stream ends the joins still waiting.
TEST_F(MucTest, JoinAllSendsEveryPresenceAndTakesAnswersAsTheyCome) {
  const std::vector<Jid> occupants = {J("one@muc.example.com/alice"), J("two@muc.example.com/alice"),
                                      J("one@muc.example.com/alice"), J("three@muc.example.com/alice"),
                                      J("nonick@muc.example.com")};
  struct Event {
    std::string what;  // "start" or "answer"
    std::size_t index;
    bool joined;
    std::string error;
  };
  std::mutex mu;
  std::vector<Event> events;
  const auto record = [&](Event e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  };
  auto joining = std::async(std::launch::async, [&] {
    bed_.muc.JoinAll(
        ctx_, *bed_.session, occupants, [&](std::size_t i) { record({"start", i, false, ""}); },
        [&](std::size_t i, Result<std::shared_ptr<MucChannel>> r) {
          record({"answer", i, r.has_value(), r ? "" : r.error().text()});
        });
  });
  // No answer has come, yet every distinct room's presence is out.
  std::vector<std::string> sentTo;
  for (int i = 0; i < 3; ++i) {
    auto chunk = bed_.wire->NextWritten();
    ASSERT_TRUE(chunk) << "presence " << i;
    sentTo.emplace_back(ParseWritten(*chunk).Root().Attr("to").value_or(""));
  }
  EXPECT_EQ(sentTo, (std::vector<std::string>{"one@muc.example.com/alice", "two@muc.example.com/alice",
                                              "three@muc.example.com/alice"}));
  EXPECT_TRUE(bed_.wire->ExpectNoPacket(50ms)) << "the repeated room waits for its first answer";

  // Answers in reverse order: three, then one, whose second listing then starts.
  bed_.wire->Inject(Presence("three@muc.example.com/alice", kSelf));
  bed_.wire->Inject(Presence("one@muc.example.com/alice", kSelf));
  auto again = bed_.wire->NextWritten();
  ASSERT_TRUE(again);
  EXPECT_EQ(ParseWritten(*again).Root().Attr("to"), "one@muc.example.com/alice");
  // The stream ends: both joins still waiting end with it, at once.
  bed_.wire->InjectEnd();
  ASSERT_EQ(joining.wait_for(5s), std::future_status::ready);
  joining.get();

  std::vector<std::string> seen;
  for (const auto& e : events) {
    seen.push_back(e.what + " " + std::to_string(e.index) +
                   (e.what == "start" ? "" : e.joined ? " joined" : " " + e.error));
  }
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 8),
            (std::vector<std::string>{"start 0", "start 1", "start 3", "start 4",
                                      "answer 4 join nonick@muc.example.com: the occupant address needs a room and a nickname",
                                      "answer 3 joined", "answer 0 joined", "start 2"}));
  // Which of the two the close ends first is the scheduler's.
  std::vector closed(seen.begin() + 8, seen.end());
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<std::string>{"answer 1 join two@muc.example.com: the session closed",
                                              "answer 2 join one@muc.example.com: the session closed"}));
  EXPECT_NE(bed_.muc.Joined(J("three@muc.example.com")), nullptr);
  EXPECT_EQ(bed_.muc.Joined(J("two@muc.example.com")), nullptr);
}

// What a self-ping's answer says about our occupancy.
TEST_F(MucTest, SelfPingAnswers) {
  const auto error = [](std::string_view condition) {
    return "<iq type='error' from='room@muc.example.com/alice' to='alice@example.com/desk' id='{id}'>"
           "<error type='cancel'><" +
           std::string(condition) + " xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
  };
  struct Case {
    std::string name;
    std::string answer;  // "{id}" stands for the ping's id; empty for none
    SelfPingAnswer expected;
  };
  const std::vector<Case> cases = {
      {"result", "<iq type='result' from='room@muc.example.com/alice' id='{id}'/>", SelfPingAnswer::Joined},
      {"our client does not do pings", error("service-unavailable"), SelfPingAnswer::Joined},
      {"our client does not know pings", error("feature-not-implemented"), SelfPingAnswer::Joined},
      {"the room forgot us or is gone", error("item-not-found"), SelfPingAnswer::NotJoined},
      {"not an occupant", error("not-acceptable"), SelfPingAnswer::NotJoined},
      {"the room's server unreachable", error("remote-server-not-found"), SelfPingAnswer::NotJoined},
      {"the room's server did not answer", error("remote-server-timeout"), SelfPingAnswer::NotJoined},
      {"an error without a condition", "<iq type='error' from='room@muc.example.com/alice' id='{id}'/>",
       SelfPingAnswer::NotJoined},
      {"no answer in time", "", SelfPingAnswer::NotJoined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [pingCtx, cancel] = Context::WithTimeout(Context::Background(), 300ms);
    auto pinging = std::async(std::launch::async, [&, pingCtx = pingCtx] {
      return SelfPing(pingCtx, *bed_.session, J("room@muc.example.com/alice"));
    });
    auto chunk = bed_.wire->NextWritten();
    ASSERT_TRUE(chunk);
    auto ping = ParseWritten(*chunk);
    EXPECT_EQ(ping.Root().Attr("to"), "room@muc.example.com/alice");
    EXPECT_TRUE(ping.Root().Child("ping", "urn:xmpp:ping").has_value());
    if (!c.answer.empty()) {
      bed_.wire->Inject(Replace(c.answer, "{id}", std::string(ping.Root().Attr("id").value_or(""))));
    }
    EXPECT_EQ(pinging.get(), c.expected);
    cancel();
  }
  // A session that ends tells nothing about the room.
  auto pinging = std::async(std::launch::async, [&] {
    return SelfPing(ctx_, *bed_.session, J("room@muc.example.com/alice"));
  });
  ASSERT_TRUE(bed_.wire->NextWritten());
  bed_.wire->InjectEnd();
  EXPECT_EQ(pinging.get(), SelfPingAnswer::Unknown);
}

}  // namespace
}  // namespace xmpp
