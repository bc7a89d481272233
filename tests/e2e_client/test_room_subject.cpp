// The room's subject against the real server, set by the scripted peer
// "bob", the room's owner: the one the room gives on join shows on the line
// above the rows, plain and on one line, and adds no row; bob's change while alice is in the room
// shows on the line and as a notice that names him.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>

#include "support/client_window.h"

namespace {

using e2eclient::ClientWindow;
using e2eclient::WaitUntil;

QString SubjectLine(const zell::MucTab& tab) {
  auto* line = tab.Scroller->findChild<QLabel*>(QStringLiteral("roomSubjectLine"));
  return line != nullptr && !line->isHidden() ? line->toolTip() : QString();
}

std::string SetSubject(const std::string& room, const std::string& text) {
  return "<message type='groupchat' to='" + room + "'><subject>" + text + "</subject></message>";
}

TEST(RoomSubject, ShownAtJoinAndAChangeIsNoted) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("subject");
  auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*bob)->Join(room, "bob"));  // first in: the owner
  auto set = (*bob)->SendRaw(SetSubject(room, "plans &amp;\n\xE2\x80\xAEnews"));
  ASSERT_TRUE(set) << set.error();

  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  ClientWindow& w = **win;
  auto tab = w.Tab(room);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !SubjectLine(*tab).isEmpty(); })) << "no subject at join";
  EXPECT_EQ(SubjectLine(*tab).toStdString(), "plans & news");
  ASSERT_TRUE(WaitUntil([&] { return tab->State.occupancy == sdk::Occupancy::Joined; }));
  const std::size_t before = tab->Messages.size();

  set = (*bob)->SendRaw(SetSubject(room, "release on friday"));
  ASSERT_TRUE(set) << set.error();
  ASSERT_TRUE(WaitUntil([&] { return SubjectLine(*tab) == QStringLiteral("release on friday"); }));
  ASSERT_TRUE(WaitUntil([&] { return tab->Messages.size() == before + 1; })) << "no notice of the change";
  const zell::Message& notice = tab->Messages.back();
  EXPECT_EQ(notice.Content, "bob changed the subject to: release on friday");
  EXPECT_TRUE(notice.RoomNotice);
  EXPECT_TRUE(notice.Raw.Type.empty()) << "the notice is a local record";
  EXPECT_EQ(w.Rows(*tab), static_cast<int>(tab->Messages.size()));
}

}  // namespace
