// A room's presences as occupant records: who, standing, presence, why they
// went; what is not an occupant's presence gives none, and only a room the
// user is in speaks for its occupants.
#include <gtest/gtest.h>

#include <string>

#include "sdk/client.h"
#include "sdk/occupants.h"
#include "support/stanza_text.h"

namespace sdk {
namespace {

// Goes through the same two steps for each sample: the header is parsed from the root, then
// ReadOccupantPresence gets that header along with the root. The header must parse for the sample
// to count, so an empty result means the reader turned the presence down, not that the address was
// malformed.
std::optional<OccupantPresence> Read(const std::string& xml) {
  auto stanza = test::ParseStanza(xml);
  auto header = xmpp::ParsePresenceHeader(stanza.Root());
  EXPECT_TRUE(header);
  return ReadOccupantPresence(*header, stanza.Root());
}

// Pastes its arguments into the XML unescaped, so callers pass text that is already valid markup.
// An empty type leaves the attribute out, which is how XMPP says "available"; extra lands beside
// the muc#user element as its sibling, where show and occupant-id belong.
std::string From(std::string_view from, std::string_view type, std::string_view x,
                 std::string_view extra = "") {
  return "<presence from='" + std::string(from) + "' to='alice@example.org/zell'" +
         (type.empty() ? "" : " type='" + std::string(type) + "'") + ">" + std::string(extra) +
         "<x xmlns='http://jabber.org/protocol/muc#user'>" + std::string(x) + "</x></presence>";
}

// Fixes the sender to one occupant, which is why the decoding test can compare Room and Nick with
// constants.
std::string Occupant(std::string_view type, std::string_view x, std::string_view extra = "") {
  return From("room@muc.example.org/bob", type, x, extra);
}

// Each row gives the whole expected record, so a field that should stay at its default is checked
// too. The rows also fix which sign wins: a destroy element beats status 307 beside it, and status
// 303 counts as a rename only when the item carries a nick.
TEST(OccupantPresences, DecodeWhoTheyAreAndWhyTheyWent) {
  struct Case {
    const char* name;
    std::string xml;
    bool available, self;
    OccupantRole role;
    OccupantAffiliation affiliation;
    OccupantShow show;
    OccupantExit exit;
    std::string newNick, occupantId;
  };
  using R = OccupantRole;
  using A = OccupantAffiliation;
  using S = OccupantShow;
  using E = OccupantExit;
  // One byte past the limit, the shortest id that must be treated as absent. The presence itself
  // is still accepted.
  const std::string longId(OccupantPresence::kMaxOccupantId + 1, 'i');
  const Case cases[] = {
      {"join", Occupant("", "<item role='moderator' affiliation='owner'/>"), true, false, R::Moderator,
       A::Owner, S::Available, E::None, "", ""},
      {"away with occupant id",
       Occupant("", "<item role='participant' affiliation='member'/>",
                "<show>away</show><occupant-id xmlns='urn:xmpp:occupant-id:0' id='oid-1'/>"),
       true, false, R::Participant, A::Member, S::Away, E::None, "", "oid-1"},
      {"extended away visitor", Occupant("", "<item role='visitor' affiliation='none'/>", "<show>xa</show>"),
       true, false, R::Visitor, A::None, S::ExtendedAway, E::None, "", ""},
      {"unknown values count as none",
       Occupant("", "<item role='king' affiliation='god'/>", "<show>gone</show>"), true, false, R::None,
       A::None, S::Available, E::None, "", ""},
      {"too long an occupant id is none",
       Occupant("", "<item role='participant'/>",
                "<occupant-id xmlns='urn:xmpp:occupant-id:0' id='" + longId + "'/>"),
       true, false, R::Participant, A::None, S::Available, E::None, "", ""},
      {"the user", Occupant("", "<item role='participant'/><status code='110'/>"), true, true, R::Participant,
       A::None, S::Available, E::None, "", ""},
      {"leave", Occupant("unavailable", "<item role='none'/>"), false, false, R::None, A::None, S::Available,
       E::Left, "", ""},
      {"nick change", Occupant("unavailable", "<item role='participant' nick='robert'/><status code='303'/>"),
       false, false, R::Participant, A::None, S::Available, E::NickChanged, "robert", ""},
      {"nick change without a nick is a leave", Occupant("unavailable", "<item/><status code='303'/>"), false,
       false, R::None, A::None, S::Available, E::Left, "", ""},
      {"kick", Occupant("unavailable", "<item role='none'/><status code='307'/>"), false, false, R::None,
       A::None, S::Available, E::Kicked, "", ""},
      {"ban", Occupant("unavailable", "<item affiliation='outcast'/><status code='301'/>"), false, false,
       R::None, A::Outcast, S::Available, E::Banned, "", ""},
      {"members only", Occupant("unavailable", "<item/><status code='322'/>"), false, false, R::None, A::None,
       S::Available, E::Removed, "", ""},
      {"destroyed", Occupant("unavailable", "<destroy/><status code='307'/>"), false, false, R::None, A::None,
       S::Available, E::Destroyed, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Read(c.xml);
    // Stops before the dereferences below if a sample gave no record.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Room.String(), "room@muc.example.org");
    // Holds for the rename row as well: Nick stays the old name "bob", and "robert" appears in
    // NewNick alone.
    EXPECT_EQ(p->Nick, "bob");
    EXPECT_EQ(p->Available, c.available);
    EXPECT_EQ(p->Self, c.self);
    EXPECT_EQ(p->Role, c.role);
    EXPECT_EQ(p->Affiliation, c.affiliation);
    EXPECT_EQ(p->Show, c.show);
    EXPECT_EQ(p->Exit, c.exit);
    EXPECT_EQ(p->NewNick, c.newNick);
    EXPECT_EQ(p->OccupantId, c.occupantId);
  }
}

TEST(OccupantPresences, WhatIsNoOccupantsPresenceGivesNone) {
  const std::string item = "<item role='participant'/>";
  // The last entry differs from the others: it does yield a record, so the loop stops one short of
  // it and it is checked separately.
  const std::string cases[] = {
      From("room@muc.example.org", "", item),           // the room itself
      From("muc.example.org/bob", "", item),            // a service, not a room
      From("room@muc.example.org/bob", "probe", item),  // not a presence of being there
      "<presence from='room@muc.example.org/bob'/>",    // no muc#user
      From("room@muc.example.org/bob", "error", item),  // an error is no one's being there
      Occupant("unavailable",
               "<item nick='" + std::string(OccupantPresence::kMaxNick + 1, 'n') + "'/><status code='303'/>"),
  };
  // Written as i + 1 < size to leave out that last entry: with six entries, i runs from 0 to 4.
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i]);
    EXPECT_FALSE(Read(cases[i]));
  }
  // A new nick too long to be one: the occupant is gone, not renamed.
  auto over = Read(cases[std::size(cases) - 1]);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->Exit, OccupantExit::Left);
  EXPECT_TRUE(over->NewNick.empty());
}

// Feeds presences straight to the multiplexer, without a stream. The client has joined no room, so
// an ordinary occupant's presence must not reach OccupantHandler, while one with status 110, the
// user's own, must.
TEST(OccupantPresences, OnlyARoomTheUserIsInSpeaksForItsOccupants) {
  LoginInfo login;
  login.User = "alice@example.org";
  auto client = CreateClient(login, {}, {}, {}, {}, {});
  ASSERT_TRUE(client);
  std::vector<OccupantPresence> told;
  (*client)->OccupantHandler = [&told](XmppClient&, const OccupantPresence& p) { told.push_back(p); };
  auto stranger = test::ParseStanza(Occupant("", "<item role='participant'/>"));
  // Not an occupant's: nothing told, and no line dropped for it.
  EXPECT_FALSE((*client)->Multiplexer.RoutePresence(stranger.Root()));
  EXPECT_TRUE(told.empty());
  // The room's word that the user's own stay ended counts even once the
  // room is forgotten.
  auto ownExit = test::ParseStanza(
      Occupant("unavailable", "<item role='none'/><status code='110'/><status code='307'/>"));
  // RoutePresence returns false here although the handler was told, so its result can't be read as
  // "nobody heard of it".
  EXPECT_FALSE((*client)->Multiplexer.RoutePresence(ownExit.Root()));
  // Must be an assertion that ends the test, since told[0] is read next.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].Self);
  EXPECT_EQ(told[0].Exit, OccupantExit::Kicked);
}

}  // namespace
}  // namespace sdk
