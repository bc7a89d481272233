// Corrections, retractions and moderations in the real window against the
// test bed's Prosody (mod_muc_moderation): bob, who made the room and so
// moderates it, and mallory, who forges. The rows as the user sees them:
// a correction by its author changes its row, one by anybody else is a
// message of its own; a retraction by its author and a moderation through
// the module's IQ hide their rows; forged ones change nothing; none of
// them adds a row. The same holds for a private message through the room,
// changed by its sender alone.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <algorithm>
#include <memory>

#include "support/client_window.h"
#include "support/output_capture.h"
#include "support/room_test.h"
#include "support/widgets.h"

namespace {

using e2eclient::AttributeOf;
using e2eclient::ClientWindow;
using e2eclient::WaitForPeer;
using e2eclient::WaitUntil;
using zelltest::JsonField;

constexpr const char* kFallback = "/me retracted a previous message, but it's unsupported by your client.";

class RoomEdits : public e2eclient::RoomTest {
 protected:
  RoomEdits() : RoomTest("edits") {}

  void SetUp() override {
    RoomTest::SetUp();
    if (HasFatalFailure()) return;
    for (auto [user, nick, peer] : {std::tuple{"user2", "bob", &bob_}, std::tuple{"user3", "mallory", &mallory_}}) {
      auto started = zelltest::Peer::Start(*bed_, {.user = user});
      ASSERT_TRUE(started) << started.error();
      *peer = std::move(*started);
      auto joined = (*peer)->Join(room_, nick);
      ASSERT_TRUE(joined) << joined.error();
    }
    // The history and reconnect tests open the window themselves, once the
    // room holds what they test.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (!test.starts_with("History") && !test.starts_with("Changes")) OpenWindow();
  }

  void OpenWindow() {
    // A rejoin after an orderly end follows a short session: a short pause.
    OpenRoomWindow({.pacing = {.firstDelay = std::chrono::milliseconds(50)}}, false);
  }

  void TearDown() override {
    RoomTest::TearDown();
    bob_.reset();
    mallory_.reset();
  }

  // `peer`, as `nick`, sends `children` with the stanza id `id`; returns the
  // room's stanza id, read from the copy the room sends back.
  std::string Says(zelltest::Peer& peer, const std::string& nick, const std::string& id,
                   const std::string& children) {
    auto sent = peer.SendRaw("<message to='" + room_ + "' type='groupchat' id='" + id + "'>" + children +
                             "</message>");
    EXPECT_TRUE(sent) << sent.error();
    auto echo = WaitForPeer(peer, [&](const std::string& line) {
      return JsonField(line, "event") == "message" && JsonField(line, "from") == room_ + "/" + nick &&
             JsonField(line, "id") == id;
    });
    EXPECT_TRUE(echo) << echo.error();
    return echo ? AttributeOf(JsonField(*echo, "xml"), "stanza-id", "id") : std::string();
  }

  // Waits until the window shows `rows` rows, the last one saying `last`.
  bool Shows(std::size_t rows, const std::string& last) {
    return WaitUntil([&] { return tab_->Messages.size() == rows && tab_->Messages.back().Content == last; });
  }

  std::string Content(std::size_t row) const { return row < tab_->Messages.size() ? tab_->Messages[row].Content : ""; }

  std::unique_ptr<zelltest::Peer> bob_, mallory_;
};

TEST_F(RoomEdits, CorrectionsChangeOnlyTheAuthorsRow) {
  Says(*bob_, "bob", "orig1", "<body>helo wrld</body>");
  ASSERT_TRUE(Shows(1, "helo wrld"));
  Says(*bob_, "bob", "fix1", "<body>hello world</body><replace xmlns='urn:xmpp:message-correct:0' id='orig1'/>");
  ASSERT_TRUE(WaitUntil([&] { return Content(0) == "hello world"; })) << Content(0);
  // A correction of the correction still changes the original's row.
  Says(*bob_, "bob", "fix2", "<body>hello, world</body><replace xmlns='urn:xmpp:message-correct:0' id='fix1'/>");
  ASSERT_TRUE(WaitUntil([&] { return Content(0) == "hello, world"; })) << Content(0);
  EXPECT_EQ(tab_->Messages.size(), 1u);
  EXPECT_TRUE(tab_->Messages[0].More.Get().Edited.isValid());
  EXPECT_EQ(tab_->Messages[0].Author, "bob");
  EXPECT_EQ(win_->Rows(*tab_), 1);

  // Mallory's "correction" of bob's message is her own message.
  Says(*mallory_, "mallory", "forged1",
       "<body>bob is wrong</body><replace xmlns='urn:xmpp:message-correct:0' id='orig1'/>");
  ASSERT_TRUE(Shows(2, "bob is wrong"));
  EXPECT_EQ(Content(0), "hello, world");
  EXPECT_EQ(tab_->Messages[1].Author, "mallory");
  EXPECT_FALSE(tab_->Messages[1].More.Get().Edited.isValid());
}

TEST_F(RoomEdits, RetractionsAndModerationsHideRowsOnlyFromWhoMay) {
  const std::string bobs = Says(*bob_, "bob", "b1", "<body>bob's words</body>");
  const std::string mine = Says(*mallory_, "mallory", "m1", "<body>oops</body>");
  const std::string spam = Says(*mallory_, "mallory", "m2", "<body>buy now https://spam.example/x.png</body>");
  ASSERT_FALSE(bobs.empty() || mine.empty() || spam.empty());
  ASSERT_TRUE(Shows(3, "buy now https://spam.example/x.png")) << tab_->Messages.size() << " rows";
  EXPECT_EQ(tab_->Messages[2].ImageLink, "https://spam.example/x.png");

  // Forged: mallory retracts bob's message (v0, with its fallback body) and
  // claims a moderation of it (v1); her own retraction (v1, no body).
  Says(*mallory_, "mallory", "f1",
       "<apply-to xmlns='urn:xmpp:fasten:0' id='" + bobs +
           "'><retract xmlns='urn:xmpp:message-retract:0'/></apply-to><body>" + kFallback + "</body>");
  Says(*mallory_, "mallory", "f2",
       "<retract xmlns='urn:xmpp:message-retract:1' id='" + bobs +
           "'><moderated xmlns='urn:xmpp:message-moderate:1' by='" + room_ + "/mallory'/><reason>x</reason></retract>");
  Says(*mallory_, "mallory", "r1", "<retract xmlns='urn:xmpp:message-retract:1' id='" + mine + "'/>");
  ASSERT_TRUE(WaitUntil([&] { return Content(1) == "message retracted"; })) << Content(1);
  EXPECT_EQ(Content(0), "bob's words");
  EXPECT_FALSE(tab_->Messages[0].Retracted);
  EXPECT_TRUE(tab_->Messages[1].Retracted);

  // Bob moderates the spam through the module's IQ; the room announces it.
  auto answer = bob_->Iq("<iq type='set' to='" + room_ + "'><apply-to xmlns='urn:xmpp:fasten:0' id='" + spam +
                         "'><moderate xmlns='urn:xmpp:message-moderate:0'><retract xmlns='urn:xmpp:message-retract:0'/>"
                         "<reason>spam</reason></moderate></apply-to></iq>");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(JsonField(*answer, "type"), "result") << *answer;
  ASSERT_TRUE(WaitUntil([&] { return Content(2) == "removed by a moderator: spam"; })) << Content(2);
  EXPECT_TRUE(tab_->Messages[2].ImageLink.empty());
  EXPECT_TRUE(tab_->Messages[2].Image.Empty());

  // No claim became a row.
  Says(*bob_, "bob", "b2", "<body>done</body>");
  ASSERT_TRUE(Shows(4, "done")) << tab_->Messages.size() << " rows, last " << Content(tab_->Messages.size() - 1);
  EXPECT_EQ(win_->Rows(*tab_), 4);
  EXPECT_EQ(Content(0), "bob's words");
}

// Reactions become chips under the row, one set per occupant; nobody
// reacts in another's name, and a reaction is no row.
TEST_F(RoomEdits, ReactionsAreChipsOfOneSetPerOccupant) {
  const std::string target = Says(*bob_, "bob", "b1", "<body>lunch?</body>");
  ASSERT_TRUE(Shows(1, "lunch?"));
  auto react = [&](zelltest::Peer& peer, const std::string& nick, const std::string& id, const std::string& set) {
    Says(peer, nick, id, "<reactions xmlns='urn:xmpp:reactions:0' id='" + target + "'>" + set + "</reactions>");
  };
  react(*bob_, "bob", "r1", "<reaction>👍</reaction>");
  react(*mallory_, "mallory", "r2", "<reaction>👍</reaction><reaction>🍕</reaction>");
  // Mallory's next set replaces hers.
  react(*mallory_, "mallory", "r3", "<reaction>🍕</reaction>");
  auto chips = [&] {
    std::string out;
    if (tab_->Messages.empty() || !tab_->Messages[0].More.Get().Reactions) return out;
    for (const auto& c : tab_->Messages[0].More.Get().Reactions->Chips()) {
      out += c.emoji + " " + std::to_string(c.count) + " (" + c.who + ") ";
    }
    return out;
  };
  ASSERT_TRUE(WaitUntil([&] { return chips() == "👍 1 (bob) 🍕 1 (mallory) "; })) << chips();
  Says(*bob_, "bob", "b2", "<body>ok</body>");
  ASSERT_TRUE(Shows(2, "ok"));
  EXPECT_EQ(win_->Rows(*tab_), 2);
}

// Bob's private message to alice through the room: his correction and his
// reaction change its row, mallory's forged ones do not (her correction is
// a message of her own), none of his is a row; alice's displayed marker for
// it reaches bob from her address in the room.
TEST_F(RoomEdits, PrivateMessagesChangeOnlyFromTheirSender) {
  auto tell = [&](zelltest::Peer& peer, const std::string& id, const std::string& children) {
    auto sent = peer.SendRaw("<message to='" + room_ + "/alice' type='chat' id='" + id + "'>" + children +
                             "</message>");
    EXPECT_TRUE(sent) << sent.error();
  };
  tell(*bob_, "p1", "<body>helo</body>");
  ASSERT_TRUE(Shows(1, "helo"));
  tell(*bob_, "p2", "<body>hello</body><replace xmlns='urn:xmpp:message-correct:0' id='p1'/>");
  tell(*bob_, "p3", "<reactions xmlns='urn:xmpp:reactions:0' id='p1'><reaction>👍</reaction></reactions>");
  tell(*mallory_, "m1", "<body>bob lies</body><replace xmlns='urn:xmpp:message-correct:0' id='p1'/>");
  tell(*mallory_, "m2", "<reactions xmlns='urn:xmpp:reactions:0' id='p1'><reaction>💩</reaction></reactions>");
  ASSERT_TRUE(Shows(2, "bob lies")) << tab_->Messages.size() << " rows, first " << Content(0);
  tell(*bob_, "p4", "<body>done</body>");
  ASSERT_TRUE(Shows(3, "done")) << tab_->Messages.size() << " rows";
  const zell::Message& bobs = tab_->Messages[0];
  EXPECT_EQ(bobs.Content, "hello");
  EXPECT_TRUE(bobs.More.Get().Edited.isValid());
  EXPECT_EQ(bobs.Author, "bob");
  ASSERT_TRUE(bobs.More.Get().Reactions);
  const auto chips = bobs.More.Get().Reactions->Chips();
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0].emoji, "👍");
  EXPECT_EQ(chips[0].who, "bob");
  EXPECT_EQ(tab_->Messages[1].Author, "mallory");
  EXPECT_FALSE(tab_->Messages[1].More.Get().Edited.isValid());
  EXPECT_EQ(win_->Rows(*tab_), 3);

  ASSERT_TRUE(win_->SelectTab(room_));
  win_->ClickRow(*tab_, 0);
  ASSERT_EQ(win_->State().selectedId, 0);
  win_->Action("bit")->trigger();
  auto marker = WaitForPeer(*bob_, [&](const std::string& line) {
    return JsonField(line, "event") == "message" && JsonField(line, "from") == room_ + "/alice" &&
           JsonField(line, "xml").find("urn:xmpp:chat-markers:0") != std::string::npos;
  });
  ASSERT_TRUE(marker) << marker.error();
  EXPECT_EQ(JsonField(*marker, "type"), "chat");
  EXPECT_EQ(AttributeOf(JsonField(*marker, "xml"), "displayed", "id"), "p1") << JsonField(*marker, "xml");
}

// The room's join history holds the correction after its original, and, for
// a moderated message, the archive's tombstone in its place followed by the
// announcement: the rows show what the room's occupants saw.
TEST_F(RoomEdits, HistoryShowsCorrectedAndRemovedMessages) {
  Says(*bob_, "bob", "orig1", "<body>helo</body>");
  Says(*bob_, "bob", "fix1", "<body>hello</body><replace xmlns='urn:xmpp:message-correct:0' id='orig1'/>");
  const std::string spam = Says(*mallory_, "mallory", "m1", "<body>spam spam</body>");
  auto answer = bob_->Iq("<iq type='set' to='" + room_ + "'><apply-to xmlns='urn:xmpp:fasten:0' id='" + spam +
                         "'><moderate xmlns='urn:xmpp:message-moderate:0'><retract xmlns='urn:xmpp:message-retract:0'/>"
                         "<reason>spam</reason></moderate></apply-to></iq>");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(JsonField(*answer, "type"), "result") << *answer;
  Says(*bob_, "bob", "b2", "<body>after</body>");

  OpenWindow();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntil([&] { return !tab_->Messages.empty() && tab_->Messages.back().Content == "after"; }))
      << tab_->Messages.size() << " rows";
  ASSERT_EQ(tab_->Messages.size(), 3u);
  EXPECT_EQ(Content(0), "hello");
  EXPECT_TRUE(tab_->Messages[0].More.Get().Edited.isValid());
  EXPECT_EQ(Content(1), "removed by a moderator: spam");
  EXPECT_EQ(tab_->Messages[1].Author, "mallory");
  EXPECT_TRUE(tab_->Messages[1].Retracted);
}

// Changes made around a reconnect come live, in the join history of the
// rejoin or from the archive's catch-up, and again in the ones after: the
// rows change once, none is added.
TEST_F(RoomEdits, ChangesWhileAwayApplyAfterTheRejoin) {
  zelltest::OutputCapture out;
  OpenWindow();
  ASSERT_FALSE(HasFatalFailure());
  Says(*bob_, "bob", "orig1", "<body>helo</body>");
  const std::string spam = Says(*mallory_, "mallory", "m1", "<body>spam spam</body>");
  ASSERT_TRUE(Shows(2, "spam spam"));

  ASSERT_TRUE(bed_->Shell("c2s:close('" + zelltest::Bed::Jid("user1") + "')"));
  Says(*bob_, "bob", "fix1", "<body>hello</body><replace xmlns='urn:xmpp:message-correct:0' id='orig1'/>");
  auto answer = bob_->Iq("<iq type='set' to='" + room_ + "'><apply-to xmlns='urn:xmpp:fasten:0' id='" + spam +
                         "'><moderate xmlns='urn:xmpp:message-moderate:0'><retract xmlns='urn:xmpp:message-retract:0'/>"
                         "</moderate></apply-to></iq>");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(WaitUntil([&] {
    // A short session is taken up again unasked; a dialog, if one comes,
    // is answered.
    if (auto* box = zelltest::VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) {
      zelltest::ClickButton(*box, QStringLiteral("Yes"));
    }
    const auto l = e2eclient::ClientLogLines(out);
    return std::any_of(l.begin(), l.end(), [&](const std::string& x) { return x.starts_with("Caught up " + room_); });
  })) << out.Stdout();
  ASSERT_TRUE(WaitUntil([&] { return Content(0) == "hello" && Content(1) == "removed by a moderator"; }))
      << Content(0) << " / " << Content(1);
  Says(*bob_, "bob", "b2", "<body>back</body>");
  ASSERT_TRUE(Shows(3, "back")) << tab_->Messages.size() << " rows";
  out.Stop();
}

}  // namespace
