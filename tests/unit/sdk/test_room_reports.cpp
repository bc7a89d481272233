// What the client reports about the user's own occupancy of rooms (from the
// room's presences with status 110) and about error answers to messages it
// sent. The stanzas go through the client's router as the serving task would
// hand them over.
#include <gtest/gtest.h>

#include "sdk/client.h"
#include "internal/client_access.h"
#include "support/stanza_text.h"

namespace sdk {
namespace {

using test::ParseStanza;

// A client with handlers that collect what it reports. The tests read the vectors right after
// handing a stanza over, so the handlers must have run by the time the router returns.
struct Reports {
  Reports() {
    login.User = "alice@example.org";
    login.DisplayName = "alice";
    auto created = CreateClient(login, {}, {}, {}, {}, {});
    EXPECT_TRUE(created);
    client = std::move(*created);
    // Both handlers capture this object's address, so it must stay where it was built: a copy or a
    // move would leave them pushing into the old one.
    client->OwnPresenceHandler = [this](XmppClient&, const RoomPresence& p) { presences.push_back(p); };
    client->SendErrorHandler = [this](XmppClient&, const MessageError& e) { errors.push_back(e); };
  }
  // The parsed stanza lives only for this call; what a test looks at later is the copy the handler
  // pushed.
  void Presence(const std::string& xml) {
    auto stanza = ParseStanza(xml);
    EXPECT_FALSE(client->Multiplexer.RoutePresence(stanza.Root()));
  }
  void Message(const std::string& xml) {
    auto stanza = ParseStanza(xml);
    EXPECT_FALSE(client->Multiplexer.RouteMessage(stanza.Root()));
  }
  LoginInfo login;
  std::unique_ptr<XmppClient> client;
  std::vector<RoomPresence> presences;
  std::vector<MessageError> errors;
};

// Builds a presence of the user's own: status 110 is always added, after whatever codes the inner
// text brings. An empty type leaves the attribute out, which makes it an available presence. With
// "unavailable" and a 321 inside, the codes read 321, then 110.
std::string Own(std::string_view type, std::string_view nick, std::string_view inner) {
  return "<presence from='room@muc.example.org/" + std::string(nick) + "' to='alice@example.org/zell'" +
         (type.empty() ? "" : " type='" + std::string(type) + "'") +
         "><x xmlns='http://jabber.org/protocol/muc#user'>" + std::string(inner) +
         "<status code='110'/></x></presence>";
}

TEST(RoomReports, OwnPresencesTellJoinsNickChangesAndEveryCauseOfLeaving) {
  // One presence and the whole report expected from it. An empty text means the report must leave
  // that field empty, so a value leaking in from another field fails the case too.
  struct Case {
    const char* name;
    std::string presence;
    Occupancy state;
    LeftCause cause;
    std::string nick, actor, reason, venue;
    bool assigned, created;
  };
  // An unavailable presence does not always mean leaving: with status 303 the user stays joined
  // and the new nick comes from the item ("al"), not from the address ("alice"). A real departure
  // reports no nick. The actor is the nick if the room gives one, or else the address. A destroyed
  // room is known by its element, without a code, and a departure with neither counts as Other.
  const Case cases[] = {
      {"join", Own("", "alice", "<item role='participant'/>"), Occupancy::Joined, LeftCause::None, "alice", "", "",
       "", false, false},
      {"join that made the room", Own("", "alice", "<item affiliation='owner'/><status code='201'/>"),
       Occupancy::Joined, LeftCause::None, "alice", "", "", "", false, true},
      {"nick given by the room", Own("", "alice2", "<item/><status code='210'/>"), Occupancy::Joined,
       LeftCause::None, "alice2", "", "", "", true, false},
      {"nick changed later", Own("unavailable", "alice", "<item nick='al'/><status code='303'/>"),
       Occupancy::Joined, LeftCause::None, "al", "", "", "", true, false},
      {"kicked with actor and reason",
       Own("unavailable", "alice", "<item role='none'><actor nick='bob'/><reason>spam</reason></item>"
                                   "<status code='307'/>"),
       Occupancy::Left, LeftCause::Kicked, "", "bob", "spam", "", false, false},
      {"banned, actor by address",
       Own("unavailable", "alice", "<item affiliation='outcast'><actor jid='bob@example.org'/></item>"
                                   "<status code='301'/>"),
       Occupancy::Left, LeftCause::Banned, "", "bob@example.org", "", "", false, false},
      {"affiliation change", Own("unavailable", "alice", "<item/><status code='321'/>"), Occupancy::Left,
       LeftCause::AffiliationChanged, "", "", "", "", false, false},
      {"members-only", Own("unavailable", "alice", "<item/><status code='322'/>"), Occupancy::Left,
       LeftCause::MembersOnly, "", "", "", "", false, false},
      {"service shut down", Own("unavailable", "alice", "<item/><status code='332'/>"), Occupancy::Left,
       LeftCause::ServiceShutdown, "", "", "", "", false, false},
      {"destroyed, with reason and venue",
       Own("unavailable", "alice",
           "<item role='none'/><destroy jid='new@muc.example.org'><reason>moved</reason></destroy>"),
       Occupancy::Left, LeftCause::Destroyed, "", "", "moved", "new@muc.example.org", false, false},
      {"left without a cause", Own("unavailable", "alice", "<item role='none'/>"), Occupancy::Left,
       LeftCause::Other, "", "", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client for each case, so the count of one below cannot include a report from an
    // earlier row.
    Reports r;
    r.Presence(c.presence);
    ASSERT_EQ(r.presences.size(), 1u);
    const RoomPresence& p = r.presences[0];
    // The room is reported by its bare address; the nick after the slash is cut off.
    EXPECT_EQ(p.Room.String(), "room@muc.example.org");
    EXPECT_EQ(p.State, c.state);
    EXPECT_EQ(p.Cause, c.cause);
    EXPECT_EQ(p.Nick, c.nick);
    EXPECT_EQ(p.Actor, c.actor);
    EXPECT_EQ(p.Reason, c.reason);
    EXPECT_EQ(p.AlternateVenue, c.venue);
    EXPECT_EQ(p.NickAssigned, c.assigned);
    EXPECT_EQ(p.Created, c.created);
  }
}

// A joined room's presence tells the user's role and affiliation, with who
// changed them and why; a value the protocol does not define counts as
// none said.
TEST(RoomReports, JoinedPresencesTellRoleAndAffiliation) {
  struct Case {
    const char* name;
    std::string item;
    std::string role, affiliation, actor, reason;
  };
  // The values are matched exactly and each on its own: "Owner" with a capital counts as none
  // said, and an outcast affiliation in a joined presence is dropped while the role "participant"
  // beside it is kept.
  const Case cases[] = {
      {"participant", "<item role='participant' affiliation='none'/>", "participant", "none", "", ""},
      {"voice revoked",
       "<item role='visitor' affiliation='member'><actor nick='bob'/><reason>hush</reason></item>", "visitor",
       "member", "bob", "hush"},
      {"made admin", "<item role='moderator' affiliation='admin'/>", "moderator", "admin", "", ""},
      {"owner", "<item role='moderator' affiliation='owner'/>", "moderator", "owner", "", ""},
      {"no item values", "<item/>", "", "", "", ""},
      {"values the protocol lacks", "<item role='god' affiliation='Owner'/>", "", "", "", ""},
      {"outcast while joined", "<item role='participant' affiliation='outcast'/>", "participant", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reports r;
    // With no type the presence is an available one, so these rows all expect the Joined state and
    // differ just in the item.
    r.Presence(Own("", "alice", c.item));
    ASSERT_EQ(r.presences.size(), 1u);
    const RoomPresence& p = r.presences[0];
    EXPECT_EQ(p.State, Occupancy::Joined);
    EXPECT_EQ(p.Role, c.role);
    EXPECT_EQ(p.Affiliation, c.affiliation);
    EXPECT_EQ(p.Actor, c.actor);
    EXPECT_EQ(p.Reason, c.reason);
  }
}

TEST(RoomReports, OthersPresencesAndHostileTextsStayBounded) {
  Reports r;
  // Another occupant leaving: no 110, nothing reported.
  r.Presence("<presence from='room@muc.example.org/bob' type='unavailable'>"
             "<x xmlns='http://jabber.org/protocol/muc#user'><item role='none'/><status code='307'/></x></presence>");
  EXPECT_TRUE(r.presences.empty());
  // A huge reason and a flood of status codes are cut.
  std::string codes;
  // The helper puts its 110 after these, so the presence holds 201 codes with the deciding one
  // last. Limiting the flood must not lose it, or the user's own departure would go unreported.
  for (int i = 0; i < 200; ++i) codes += "<status code='307'/>";
  r.Presence(Own("unavailable", "alice", "<item><reason>" + std::string(5000, 'x') + "</reason></item>" + codes));
  ASSERT_EQ(r.presences.size(), 1u);
  EXPECT_EQ(r.presences[0].Cause, LeftCause::Kicked);
  // An upper bound, not an exact length: 5000 bytes go in and at most 1024 may come out.
  EXPECT_LE(r.presences[0].Reason.size(), 1024u);
}

TEST(RoomReports, ErrorAnswersFindTheSentMessageByItsId) {
  Reports r;
  // Puts the message straight into the client's record of sent ones, without sending anything. The
  // id "s1" is what the error answer below is looked up by.
  internal::ClientAccess::sentMessages(*r.client).Remember({"s1", *xmpp::Jid::Parse("room@muc.example.org"), "hello"});
  r.Message("<message type='error' from='room@muc.example.org' id='s1'><body>hello</body>"
            "<error type='cancel'><not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
            "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>You are not currently connected to this chat</text>"
            "</error></message>");
  // This id was never remembered. The error must still be reported, with its sender and condition,
  // but without claiming to answer a sent message.
  r.Message("<message type='error' from='other@muc.example.org' id='unknown'>"
            "<error type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></message>");
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_TRUE(r.errors[0].AnswersSent);
  EXPECT_EQ(r.errors[0].SentBody, "hello");
  EXPECT_EQ(r.errors[0].SentTo.String(), "room@muc.example.org");
  // The description is put together as condition, type in brackets, then the server's text after a
  // colon.
  EXPECT_EQ(r.errors[0].Error.Describe(), "not-acceptable (cancel): You are not currently connected to this chat");
  EXPECT_FALSE(r.errors[1].AnswersSent);
  EXPECT_EQ(r.errors[1].From.String(), "other@muc.example.org");
  EXPECT_EQ(r.errors[1].Error.condition, "forbidden");
}

TEST(RoomReports, SentMessagesKeepTheLatestBounded) {
  SentMessages sent;
  // Ten more than are kept, with ids from "id0" up to kKept + 9, and bodies five bytes over their
  // limit.
  for (std::size_t i = 0; i < SentMessages::kKept + 10; ++i) {
    sent.Remember({"id" + std::to_string(i), {}, std::string(SentMessages::kMaxBody + 5, 'b')});
  }
  // The oldest entry makes room for the newer ones, so "id0" is gone while the last one added is
  // still found.
  EXPECT_FALSE(sent.Find("id0"));
  auto last = sent.Find("id" + std::to_string(SentMessages::kKept + 9));
  ASSERT_TRUE(last);
  // An overlong body is cut to the limit; the message itself is still remembered.
  EXPECT_EQ(last->body.size(), SentMessages::kMaxBody);
  // An answer without an id must not be matched to some sent message.
  EXPECT_FALSE(sent.Find(""));
}

// A room ends the history it sends on join with its subject: a message with
// a subject and no body, from the room or one of its occupants.
TEST(RoomReports, SubjectMessagesEndTheJoinHistory) {
  Reports r;
  std::vector<std::string> rooms;
  std::vector<std::string> subjects;
  r.client->SubjectHandler = [&](XmppClient&, const xmpp::Jid& room, const RoomSubject& subject) {
    rooms.push_back(room.String());
    // Joined with a colon so that an empty setter and an empty text stay visible: a subject from
    // the room itself with no text gives ":".
    subjects.push_back(subject.SetBy + ":" + subject.Text);
  };
  // An empty subject element counts as well; a room without a subject must still end its history.
  r.Message("<message from='room@muc.example.org' to='alice@example.org/zell' type='groupchat'><subject/></message>");
  r.Message("<message from='room@muc.example.org/bob' to='alice@example.org/zell' type='groupchat'>"
            "<subject>plans</subject></message>");
  // A message that mentions a subject, a private one, and one from a server.
  r.Message("<message from='room@muc.example.org/bob' to='alice@example.org/zell' type='groupchat'>"
            "<subject>plans</subject><body>hi</body></message>");
  r.Message("<message from='room@muc.example.org/bob' to='alice@example.org/zell' type='chat'><subject/></message>");
  // The address has no part before the "@", so it names a server and not a room.
  r.Message("<message from='muc.example.org' to='alice@example.org/zell' type='groupchat'><subject/></message>");
  // Both reports name the bare room; the occupant's nick from the second message appears as the
  // setter instead.
  EXPECT_EQ(rooms, (std::vector<std::string>{"room@muc.example.org", "room@muc.example.org"}));
  EXPECT_EQ(subjects, (std::vector<std::string>{":", "bob:plans"}));
}

}  // namespace
}  // namespace sdk
