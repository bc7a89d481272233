// What a received message claims about its sender and about earlier
// messages: occupant id, corrections, retractions and moderations of both
// versions, and the archive's tombstones. Claims in the wrong namespace are
// no claims; every such child still stays an unknown element.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/types.h"
#include "support/stanza_text.h"

namespace sdk {
namespace {

using test::ParseStanza;

// One table row: the child elements of a message and the value each decoded field must have. An
// empty string means that the field must be empty, not that it goes unchecked.
struct EditCase {
  const char* name;
  const char* children;
  const char* occupantId;
  const char* replaceId;
  RetractBy retract;
  const char* retractId;
  const char* reason;
  bool tombstone;
};

// The message's own id is "m2" while the children name "m1" or "s1", so an expected id can only
// have come from a child.
std::string Message(const char* children) {
  return std::string(R"(<message type="groupchat" from="lobby@conference.example.test/alice" id="m2">)") +
         children + "</message>";
}

// In version 0 the target id sits on the apply-to wrapper, in version 1 on the retract element
// itself. A moderated element turns the retraction from Author to Moderator; its reason is inside
// moderated in version 0 and beside it in version 1. Tombstones name no target, so RetractId stays
// empty. In the last two rows an apply-to without a retract inside yields None, and its "s1" must
// not show up in RetractId either.
TEST(MessageEditsTest, DecodesEachClaim) {
  const EditCase cases[] = {
      {"occupant id", R"(<body>hi</body><occupant-id xmlns="urn:xmpp:occupant-id:0" id="oid1"/>)", "oid1", "",
       RetractBy::None, "", "", false},
      {"correction", R"(<body>hi!</body><replace xmlns="urn:xmpp:message-correct:0" id="m1"/>)", "", "m1",
       RetractBy::None, "", "", false},
      {"retraction v0 with fallback body",
       R"(<apply-to xmlns="urn:xmpp:fasten:0" id="s1"><retract xmlns="urn:xmpp:message-retract:0"/></apply-to>)"
       R"(<fallback xmlns="urn:xmpp:fallback:0"/><body>/me retracted a previous message</body>)",
       "", "", RetractBy::Author, "s1", "", false},
      {"moderation v0 (mod_muc_moderation)",
       R"(<apply-to xmlns="urn:xmpp:fasten:0" id="s1"><moderated xmlns="urn:xmpp:message-moderate:0" by="lobby@conference.example.test/mod">)"
       R"(<retract xmlns="urn:xmpp:message-retract:0"/><reason>spam</reason></moderated></apply-to>)",
       "", "", RetractBy::Moderator, "s1", "spam", false},
      {"retraction v1", R"(<retract xmlns="urn:xmpp:message-retract:1" id="s1"/>)", "", "", RetractBy::Author,
       "s1", "", false},
      {"moderation v1",
       R"(<retract xmlns="urn:xmpp:message-retract:1" id="s1"><moderated xmlns="urn:xmpp:message-moderate:1" by="lobby@conference.example.test/mod"/>)"
       R"(<reason>rude</reason></retract>)",
       "", "", RetractBy::Moderator, "s1", "rude", false},
      {"tombstone v0 of a moderation",
       R"(<moderated xmlns="urn:xmpp:message-moderate:0" by="x"><retracted xmlns="urn:xmpp:message-retract:0" stamp="2027-01-01T00:00:00Z"/><reason>spam</reason></moderated>)",
       "", "", RetractBy::Moderator, "", "spam", true},
      {"tombstone of an author's retraction", R"(<retracted xmlns="urn:xmpp:message-retract:0" stamp="x"/>)", "",
       "", RetractBy::Author, "", "", true},
      {"fastening that retracts nothing", R"(<apply-to xmlns="urn:xmpp:fasten:0" id="s1"><other/></apply-to>)", "",
       "", RetractBy::None, "", "", false},
      {"moderation v0 without retract",
       R"(<apply-to xmlns="urn:xmpp:fasten:0" id="s1"><moderated xmlns="urn:xmpp:message-moderate:0"/></apply-to>)",
       "", "", RetractBy::None, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stanza = ParseStanza(Message(c.children));
    auto body = DecodeChatMessageBody(stanza.Root());
    ASSERT_TRUE(body.has_value());
    ASSERT_TRUE(body->Unknown);  // the children are kept as they came
    // Edits may be absent when nothing is claimed. The default object then stands in, so the same
    // six comparisons serve every row, and absent edits pass just like edits with nothing set.
    const MessageEdits none;
    const MessageEdits& e = body->Edits ? *body->Edits : none;
    EXPECT_EQ(e.OccupantId, c.occupantId);
    EXPECT_EQ(e.ReplaceId, c.replaceId);
    EXPECT_EQ(e.Retract, c.retract);
    EXPECT_EQ(e.RetractId, c.retractId);
    EXPECT_EQ(e.Reason, c.reason);
    EXPECT_EQ(e.Tombstone, c.tombstone);
  }
}

// Each row is one step away from a valid claim: a wrong version in the namespace, or a missing id.
// The last row has a known namespace and an id, but a version 0 retract counts only inside an
// apply-to, so standing alone it changes nothing.
TEST(MessageEditsTest, WrongNamespaceOrEmptyIdClaimsNothing) {
  const char* cases[] = {
      R"(<body>x</body><replace xmlns="urn:xmpp:message-correct:1" id="m1"/>)",
      R"(<body>x</body><replace xmlns="urn:xmpp:message-correct:0"/>)",
      R"(<body>x</body><occupant-id xmlns="urn:xmpp:occupant-id:1" id="o"/>)",
      R"(<retract xmlns="urn:xmpp:message-retract:1"/>)",
      R"(<apply-to xmlns="urn:xmpp:fasten:1" id="s1"><retract xmlns="urn:xmpp:message-retract:0"/></apply-to>)",
      R"(<retract xmlns="urn:xmpp:message-retract:0" id="s1"/>)",
  };
  for (const char* children : cases) {
    SCOPED_TRACE(children);
    auto stanza = ParseStanza(Message(children));
    auto body = DecodeChatMessageBody(stanza.Root());
    ASSERT_TRUE(body.has_value());
    // Passes whether Edits is absent or present without a change to another message; the test does
    // not fix which of the two the decoder picks.
    EXPECT_FALSE(body->Edits && body->Edits->ChangesAnother());
    EXPECT_TRUE(!body->Edits || body->Edits->OccupantId.empty());
  }
}

// An overlong reason is shortened, not refused: 5000 characters go in, exactly kMaxReason are
// kept, and the message still decodes with its edits.
TEST(MessageEditsTest, ReasonIsCut) {
  const std::string reason(5000, 'r');
  // The joined string is a temporary that lives until the end of this whole expression, so the
  // pointer from c_str() stays valid while Message copies the text.
  auto stanza = ParseStanza(Message((R"(<retract xmlns="urn:xmpp:message-retract:1" id="s1"><moderated xmlns="urn:xmpp:message-moderate:1"/><reason>)" +
                                     reason + "</reason></retract>")
                                        .c_str()));
  auto body = DecodeChatMessageBody(stanza.Root());
  ASSERT_TRUE(body.has_value() && body->Edits);
  EXPECT_EQ(body->Edits->Reason.size(), MessageEdits::kMaxReason);
}

// The decoded list keeps the order of first appearance, so a thumb, a heart and a second thumb
// give thumb, heart. A reaction of 40 characters is left out whole, not cut as a reason is, and
// the valid one after it still counts. A set without reactions is a claim too: it still names its
// target and changes another message.
TEST(MessageEditsTest, ReactionsAreTheSendersWholeBoundedSet) {
  std::string many;
  // Forty different texts, "r0" to "r39", so that the removal of duplicates cannot be what
  // shortens the list.
  for (int i = 0; i < 40; ++i) many += "<reaction>r" + std::to_string(i) + "</reaction>";
  struct Case {
    const char* name;
    std::string children;
    std::vector<std::string> reactions;
  };
  const Case cases[] = {
      {"two, one twice",
       R"(<reactions xmlns="urn:xmpp:reactions:0" id="s1"><reaction>👍</reaction><reaction>❤</reaction><reaction>👍</reaction></reactions>)",
       {"👍", "❤"}},
      {"an empty set clears", R"(<reactions xmlns="urn:xmpp:reactions:0" id="s1"/>)", {}},
      {"too long and empty ones left out",
       R"(<reactions xmlns="urn:xmpp:reactions:0" id="s1"><reaction></reaction><reaction>)" + std::string(40, 'x') +
           "</reaction><reaction>ok</reaction></reactions>",
       {"ok"}},
      {"at most kMaxReactions", R"(<reactions xmlns="urn:xmpp:reactions:0" id="s1">)" + many + "</reactions>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stanza = ParseStanza(Message(c.children.c_str()));
    auto body = DecodeChatMessageBody(stanza.Root());
    ASSERT_TRUE(body.has_value() && body->Edits);
    EXPECT_EQ(body->Edits->ReactionsTo, "s1");
    EXPECT_TRUE(body->Edits->ChangesAnother());
    // This row is picked by its name and only its size is compared; its empty expected list is a
    // filler. If the name changes in the table it must change here too, or the row would be
    // compared with that empty list and fail.
    if (std::string(c.name) == "at most kMaxReactions") {
      EXPECT_EQ(body->Edits->Reactions.size(), MessageEdits::kMaxReactions);
    } else {
      EXPECT_EQ(body->Edits->Reactions, c.reactions);
    }
  }
  // Reactions without a body count as a bodyless edit, just as retractions do in the next test.
  EXPECT_TRUE(IsBodylessEdit(
      ParseStanza(Message(R"(<reactions xmlns="urn:xmpp:reactions:0" id="s1"><reaction>x</reaction></reactions>)"))
          .Root()));
}

// The answer depends on both the kind of edit and the body: the same retraction is a bodyless edit
// alone, but no longer once a body stands beside it.
TEST(MessageEditsTest, BodylessRetractionsAreTold) {
  EXPECT_TRUE(IsBodylessEdit(ParseStanza(Message(R"(<retract xmlns="urn:xmpp:message-retract:1" id="s1"/>)")).Root()));
  EXPECT_FALSE(IsBodylessEdit(
      ParseStanza(Message(R"(<retract xmlns="urn:xmpp:message-retract:1" id="s1"/><body>x</body>)")).Root()));
  // A correction is not a bodyless edit even when the body is missing, so the absence of a body is
  // not enough by itself.
  EXPECT_FALSE(IsBodylessEdit(ParseStanza(Message(R"(<replace xmlns="urn:xmpp:message-correct:0" id="m"/>)")).Root()));
}

}  // namespace
}  // namespace sdk
