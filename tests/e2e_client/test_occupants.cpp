// A room tab's occupant list against the real server, with scripted peers:
// bob owns the room, carol and dave join after the user; joins, a nick
// change, role changes, a kick and a leave show in the list as they happen,
// and a presence from a room the user is not in lists nobody. An occupant's
// own claim of standing in its presence counts for nothing, a heavy nick is
// one short row, and after a reconnection the list is the new join's,
// without those who left meanwhile.
#include <gtest/gtest.h>

#include <QStringList>

#include "support/client_window.h"
#include "timeline/occupant_model.h"
#include "timeline/occupant_pane.h"

namespace {

using e2eclient::ClientWindow;
using e2eclient::WaitUntil;

// The list's rows as the pane shows them, joined with "|".
std::string Rows(const zell::MucTab& tab) {
  zell::OccupantPane* pane = zell::OccupantPaneOf(tab);
  if (pane == nullptr) return "(no pane)";
  QStringList rows;
  const auto& model = pane->Model();
  for (int i = 0; i < model.rowCount(); ++i) rows << model.index(i).data().toString();
  return rows.join(u'|').toStdString();
}

std::string Spoken(const zell::MucTab& tab, int row) {
  const auto& model = zell::OccupantPaneOf(tab)->Model();
  return model.index(row).data(Qt::AccessibleTextRole).toString().toStdString();
}

bool Shows(const zell::MucTab& tab, const std::string& rows) {
  return WaitUntil([&] { return Rows(tab) == rows; }, std::chrono::seconds(10));
}

TEST(Occupants, TheListFollowsJoinsNickChangesRolesKicksAndLeaves) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("occupants");
  auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*bob)->Join(room, "bob"));  // first in: the owner
  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  ClientWindow& w = **win;
  auto tab = w.Tab(room);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return w.Joined(room); }));
  ASSERT_TRUE(Shows(*tab, "\u2605 bob|alice")) << Rows(*tab);
  EXPECT_EQ(Spoken(*tab, 0), "bob, moderator, owner");
  EXPECT_EQ(Spoken(*tab, 1), "alice, participant, no affiliation");

  auto carol = zelltest::Peer::Start(*bed, {.user = "user3"});
  ASSERT_TRUE(carol) << carol.error();
  ASSERT_TRUE((*carol)->Join(room, "carol"));
  auto dave = zelltest::Peer::Start(*bed, {.user = "user4"});
  ASSERT_TRUE(dave) << dave.error();
  ASSERT_TRUE((*dave)->Join(room, "Dave"));
  ASSERT_TRUE(Shows(*tab, "\u2605 bob|alice|carol|Dave")) << Rows(*tab);

  // Carol goes on as "al": before alice now.
  ASSERT_TRUE((*carol)->SendRaw("<presence to='" + room + "/al'/>"));
  ASSERT_TRUE(Shows(*tab, "\u2605 bob|al|alice|Dave")) << Rows(*tab);

  // Made a moderator, she moves up; dave, a visitor, moves down.
  ASSERT_TRUE((*bob)->SetRole(room, "al", "moderator"));
  ASSERT_TRUE(Shows(*tab, "al|\u2605 bob|alice|Dave")) << Rows(*tab);
  ASSERT_TRUE((*bob)->SetRole(room, "alice", "visitor"));
  ASSERT_TRUE(Shows(*tab, "al|\u2605 bob|Dave|alice")) << Rows(*tab);
  EXPECT_EQ(Spoken(*tab, 3), "alice, visitor, no affiliation");

  ASSERT_TRUE((*bob)->Kick(room, "Dave"));
  ASSERT_TRUE(Shows(*tab, "al|\u2605 bob|alice")) << Rows(*tab);
  ASSERT_TRUE((*carol)->Send(R"({"cmd":"leave","room":")" + room + R"(","nick":"al"})"));
  ASSERT_TRUE(Shows(*tab, "\u2605 bob|alice")) << Rows(*tab);
  EXPECT_EQ(zell::OccupantPaneOf(*tab)->List().accessibleName(), QStringLiteral("Occupants"));
}

TEST(Occupants, AnOccupantsOwnClaimOfStandingCountsForNothing) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("claims");
  auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*bob)->Join(room, "bob"));
  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  auto tab = (*win)->Tab(room);
  ASSERT_NE(tab, nullptr);
  auto carol = zelltest::Peer::Start(*bed, {.user = "user3"});
  ASSERT_TRUE(carol) << carol.error();
  ASSERT_TRUE((*carol)->Join(room, "carol"));
  ASSERT_TRUE(Shows(*tab, "\u2605 bob|alice|carol")) << Rows(*tab);
  // Carol writes the room's own element into her presence: owner,
  // moderator, the user, and bob's nick change; then says she is away.
  const std::string claim =
      "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='owner' role='moderator' nick='bob'/>"
      "<status code='110'/><status code='303'/></x>";
  ASSERT_TRUE((*carol)->SendRaw("<presence to='" + room + "/carol'><show>away</show>" + claim + "</presence>"));
  ASSERT_TRUE(WaitUntil([&] { return Spoken(*tab, 2) == "carol, participant, no affiliation, away"; },
                        std::chrono::seconds(10)))
      << Spoken(*tab, 2);
  EXPECT_EQ(Rows(*tab), "\u2605 bob|alice|carol");

  // A nick of a letter under 400 combining marks, with a long status: one
  // short row.
  std::string heavy = "x";
  for (int i = 0; i < 400; ++i) heavy += "\xcc\x81";
  auto dave = zelltest::Peer::Start(*bed, {.user = "user4"});
  ASSERT_TRUE(dave) << dave.error();
  ASSERT_TRUE((*dave)->Join(room, heavy));
  ASSERT_TRUE((*dave)->SendRaw("<presence to='" + room + "/" + heavy + "'><status>" + std::string(20000, 's') +
                               "</status></presence>"));
  ASSERT_TRUE(Shows(*tab, "\u2605 bob|alice|carol|x\u0301\u0301\u0301\u0301")) << Rows(*tab);
}

TEST(Occupants, AfterAReconnectionTheListIsTheNewJoinsWithoutGhosts) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("ghosts");
  auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*bob)->Join(room, "bob"));
  auto carol = zelltest::Peer::Start(*bed, {.user = "user3"});
  ASSERT_TRUE(carol) << carol.error();
  ASSERT_TRUE((*carol)->Join(room, "carol"));
  // A pause before connecting again that carol's leave fits in.
  auto win = ClientWindow::Open({.rooms = {room}, .pacing = {.firstDelay = std::chrono::milliseconds(1500)}});
  ASSERT_TRUE(win) << win.error();
  ClientWindow& w = **win;
  auto tab = w.Tab(room);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(Shows(*tab, "\u2605 bob|alice|carol")) << Rows(*tab);

  auto closed = bed->Shell("c2s:close('" + zelltest::Bed::Jid("user1") + "')");
  ASSERT_TRUE(closed) << closed.error();
  // Carol goes while the user is away; dave comes.
  ASSERT_TRUE((*carol)->Send(R"({"cmd":"leave","room":")" + room + R"(","nick":"carol"})"));
  auto dave = zelltest::Peer::Start(*bed, {.user = "user4"});
  ASSERT_TRUE(dave) << dave.error();
  ASSERT_TRUE((*dave)->Join(room, "dave"));
  ASSERT_TRUE(WaitUntil([&] { return w.ConnectsEnded() == 1; }));
  ASSERT_TRUE(Shows(*tab, "\u2605 bob|alice|dave")) << Rows(*tab);
}

}  // namespace
