// Each room tab knows whether the user is in the room, against the real
// server with the scripted peer "bob" as the room's owner: kicked, banned
// and destroyed rooms show it in their tab (dimmed label, tooltip with the
// cause, a state line under the rows), a send into a left room shows its
// failure, and joining again from the menu brings the tab back.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include "support/client_window.h"
#include "support/widgets.h"
#include "timeline/message_model.h"

namespace {

using namespace std::chrono_literals;
using e2eclient::ClientWindow;
using e2eclient::WaitUntil;
using sdk::LeftCause;
using sdk::Occupancy;
using zelltest::VisibleTopLevel;

int TabIndex(ClientWindow& win, const zell::MucTab& tab) { return win.State().tabs->indexOf(tab.Scroller); }

QString StateLine(const zell::MucTab& tab) {
  auto* line = tab.Scroller->findChild<QLabel*>(QStringLiteral("roomStateLine"));
  return line != nullptr && !line->isHidden() ? line->text() : QString();
}

// Sends `text` from the compose bar into the current tab.
void Say(ClientWindow& win, const QString& text) {
  win.Entry().setPlainText(text);
  QTest::mouseClick(&win.SendButton(), Qt::LeftButton);
}

// Joins `room` through the "Join a room" form as alice.
void JoinFromMenu(ClientWindow& win, const std::string& room) {
  win.Action("mib")->trigger();
  QDialog* form = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (form = VisibleTopLevel<QDialog>(zell::kFormDialog)) != nullptr; }));
  auto* address = form->findChild<QLineEdit*>(QStringLiteral("roomEntry"));
  ASSERT_NE(address, nullptr);
  QTest::keyClicks(address, QString::fromStdString(room));
  auto* join = form->findChild<QPushButton*>(QStringLiteral("confirm"));
  ASSERT_NE(join, nullptr);
  QTest::mouseClick(join, Qt::LeftButton);
}

struct Ending {
  const char* name;
  // What bob does to end alice's occupancy.
  std::function<std::expected<std::string, std::string>(zelltest::Peer&, const std::string& room)> act;
  LeftCause cause;
  const char* tooltip;       // the tab's tooltip and state line, whole
  const char* sendFailure;   // the condition a send into the left room gets
  Occupancy afterRejoin;     // after "Join a room" for the same room
  const char* rejoinedLine;  // part of the state line after it
};

TEST(RoomState, EndedOccupancyShowsInTheTabAndSendsFailVisibly) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string venue = zelltest::Bed::Room("elsewhere");
  const Ending endings[] = {
      {"kicked", [](zelltest::Peer& bob, const std::string& room) { return bob.Kick(room, "alice", "too loud"); },
       LeftCause::Kicked, "left: kicked by bob: too loud", "not-acceptable", Occupancy::Joined, ""},
      {"banned",
       [](zelltest::Peer& bob, const std::string& room) { return bob.Ban(room, zelltest::Bed::Jid("user1"), "spam"); },
       LeftCause::Banned, "left: banned by bob: spam", "not-acceptable", Occupancy::Left, "left: the join failed: "},
      {"destroyed",
       [venue](zelltest::Peer& bob, const std::string& room) { return bob.Destroy(room, "moved", venue); },
       LeftCause::Destroyed, "left: the room was destroyed: moved; it continues at ", "item-not-found",
       Occupancy::Joined, "a new room"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    const std::string room = e2eclient::FreshRoom(e.name);
    auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
    ASSERT_TRUE(bob) << bob.error();
    ASSERT_TRUE((*bob)->Join(room, "bob"));  // first in: the owner
    auto win = ClientWindow::Open({.rooms = {room}});
    ASSERT_TRUE(win) << win.error();
    ClientWindow& w = **win;
    auto tab = w.Tab(room);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return tab->State.occupancy == Occupancy::Joined; })) << StateLine(*tab).toStdString();
    EXPECT_EQ(tab->State.nick, "alice");
    EXPECT_TRUE(StateLine(*tab).isEmpty()) << "a plain join needs no line";
    const QColor joinedColour = w.State().tabs->tabBar()->tabTextColor(TabIndex(w, *tab));

    auto acted = e.act(**bob, room);
    ASSERT_TRUE(acted) << acted.error();
    ASSERT_TRUE(WaitUntil([&] { return tab->State.occupancy == Occupancy::Left; }));
    EXPECT_EQ(tab->State.cause, e.cause);
    const QString tooltip = w.State().tabs->tabToolTip(TabIndex(w, *tab));
    std::string expected = e.tooltip;
    if (e.cause == LeftCause::Destroyed) expected += venue;
    EXPECT_EQ(tooltip.toStdString(), expected);
    EXPECT_EQ(StateLine(*tab).toStdString(), tooltip.toStdString());
    EXPECT_NE(w.State().tabs->tabBar()->tabTextColor(TabIndex(w, *tab)), joinedColour) << "the label is not dimmed";
    // The state line is not a row.
    EXPECT_EQ(w.Rows(*tab), static_cast<int>(tab->Messages.size()));

    // A send into the left room comes back as a failure in the tab.
    ASSERT_TRUE(w.SelectTab(room));
    const std::size_t before = tab->Messages.size();
    Say(w, QStringLiteral("anyone here?"));
    ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() > before; })) << "the failure was not shown";
    const zell::Message& failed = tab->Messages.back();
    EXPECT_EQ(failed.Content, "anyone here?");
    EXPECT_NE(failed.SendFailure.str().find(e.sendFailure), std::string::npos) << failed.SendFailure;
    EXPECT_TRUE(zell::AuthorLine(failed).contains(QStringLiteral("not sent: "))) << zell::AuthorLine(failed).toStdString();

    JoinFromMenu(w, room);
    if (e.afterRejoin == Occupancy::Left) {
      // Refused: the error dialog of the join, and the tab says why.
      QMessageBox* box = e2eclient::AwaitBox(zell::kErrorDialog, 20s);
      ASSERT_NE(box, nullptr);
      box->close();
      ASSERT_TRUE(WaitUntil([&] { return tab->State.cause == LeftCause::JoinRefused; }));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return tab->State.occupancy == Occupancy::Joined; })) << StateLine(*tab).toStdString();
      EXPECT_EQ(tab->State.created, e.cause == LeftCause::Destroyed);
      EXPECT_EQ(w.State().tabs->tabBar()->tabTextColor(TabIndex(w, *tab)), joinedColour);
    }
    EXPECT_TRUE(StateLine(*tab).contains(QString::fromUtf8(e.rejoinedLine))) << StateLine(*tab).toStdString();
  }
}

}  // namespace

namespace {

// The server forgets alice without telling her: as an occupant (as after a
// restart of the room service), or the whole room (gone from memory and
// storage, so the self-ping gets item-not-found); the self-ping finds it out
// and she is joined again once, which the tab tells.
TEST(RoomState, SelfPingFindsAForgottenOccupancyAndJoinsAgain) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  struct Case {
    const char* name;
    // Lua run on the server, given `r`, the room, and `o`, alice's occupant.
    std::string forget;
    std::string stateLine;
  };
  // The room was created by her join: she owns it, and moderates it.
  const Case cases[] = {
      {"occupant forgotten",
       "for jid in o:each_session() do r._jid_nick[jid] = nil end; r._occupants[o.nick] = nil",
       "joined as alice; joined again after the room had lost you; role: moderator"},
      // The join makes the room anew, which the tab tells too.
      {"room gone", "m.forget_room(r); m.delete_room(r)",
       "joined as alice; a new room: it did not exist and your join created it, with you as its only owner; "
       "joined again after the room had lost you; role: moderator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string room = e2eclient::FreshRoom("forgotten");
    sdk::ClientOptions options;
    options.roomCheckInterval = 500ms;
    auto win = ClientWindow::Open({.rooms = {room}, .client = options});
    ASSERT_TRUE(win) << win.error();
    auto tab = (*win)->Tab(room);
    ASSERT_TRUE(WaitUntil([&] { return tab->State.occupancy == Occupancy::Joined; }));

    const std::string occupant = room + "/alice";
    auto forgot = bed->Shell(">local m = prosody.hosts['" + zelltest::Bed::MucDomain() +
                             "'].modules.muc; local r = m.get_room_from_jid('" + room +
                             "'); local o = r:get_occupant_by_nick('" + occupant + "'); " + c.forget);
    ASSERT_TRUE(forgot) << forgot.error();
    ASSERT_TRUE(WaitUntil([&] { return tab->State.rejoined; }, 10s)) << StateLine(*tab).toStdString();
    EXPECT_EQ(tab->State.occupancy, Occupancy::Joined);
    EXPECT_EQ(StateLine(*tab).toStdString(), c.stateLine);
  }
}

}  // namespace

namespace {

// Bob, the room's owner, revokes alice's voice, grants it again and makes
// her an admin: her tab says she is a visitor while she is one, and a
// moderator once she is one, and each change adds a notice.
TEST(RoomState, VoiceRevokedAndGrantedShowsInTheTab) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("voice");
  auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*bob)->Join(room, "bob"));  // first in: the owner
  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  ClientWindow& w = **win;
  auto tab = w.Tab(room);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return tab->State.occupancy == Occupancy::Joined; }));
  EXPECT_EQ(tab->State.role, "participant");
  EXPECT_TRUE(StateLine(*tab).isEmpty()) << StateLine(*tab).toStdString();
  const std::size_t rows = tab->Messages.size();

  auto revoked = (*bob)->SetRole(room, "alice", "visitor", "quiet please");
  ASSERT_TRUE(revoked) << revoked.error();
  ASSERT_TRUE(WaitUntil([&] { return tab->State.role == "visitor"; })) << StateLine(*tab).toStdString();
  EXPECT_EQ(tab->State.occupancy, Occupancy::Joined);
  EXPECT_EQ(StateLine(*tab).toStdString(), "joined as alice; role: visitor (you cannot send messages)");
  EXPECT_EQ(w.State().tabs->tabToolTip(TabIndex(w, *tab)), StateLine(*tab));
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == rows + 1; }));
  EXPECT_EQ(tab->Messages.back().Content,
            "Your role changed from participant to visitor: you can no longer send messages");

  auto granted = (*bob)->SetRole(room, "alice", "participant");
  ASSERT_TRUE(granted) << granted.error();
  ASSERT_TRUE(WaitUntil([&] { return tab->State.role == "participant"; })) << StateLine(*tab).toStdString();
  EXPECT_TRUE(StateLine(*tab).isEmpty()) << StateLine(*tab).toStdString();
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == rows + 2; }));
  EXPECT_EQ(tab->Messages.back().Content,
            "Your role changed from visitor to participant: you can send messages again");

  // Made an admin: she stays, and moderates.
  auto promoted = (*bob)->SetAffiliation(room, zelltest::Bed::Jid("user1"), "admin");
  ASSERT_TRUE(promoted) << promoted.error();
  ASSERT_TRUE(WaitUntil([&] { return tab->State.affiliation == "admin"; })) << StateLine(*tab).toStdString();
  EXPECT_EQ(tab->State.occupancy, Occupancy::Joined);
  EXPECT_EQ(StateLine(*tab).toStdString(), "joined as alice; role: moderator");
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == rows + 3; }));
  EXPECT_EQ(tab->Messages.back().Content,
            "Your role changed from participant to moderator; Your affiliation changed from none to admin");
  EXPECT_EQ(w.Rows(*tab), static_cast<int>(tab->Messages.size()));
}

}  // namespace
