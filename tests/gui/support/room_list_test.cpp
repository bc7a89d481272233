/*
 * Gives each test function its own themed window with one room, opened by init and dropped by
 * cleanup; the helpers reach that room's list through tab_.
 */
#include "support/room_list_test.h"

#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QTest>
#include <QToolTip>

#include "conversation/room_edits.h"

namespace zelltest {

zell::MessageListView& RoomListTest::View() { return *qobject_cast<zell::MessageListView*>(tab_->Scroller.data()); }

QRect RoomListTest::RowRect(int row) { return View().visualRect(View().model()->index(row, 0)); }

void RoomListTest::Show(std::vector<zell::Message> rows) {
  for (zell::Message& m : rows) {
    tab_->Messages.push_back(std::move(m));
    // The record is already appended, so its position is size() - 1: the third row is indexed at
    // 2.
    zell::IndexRow(*tab_, tab_->Messages.back(), tab_->Messages.size() - 1);
  }
  zell::RefreshMessageList(*tab_);
  QTest::qWait(50);
}

QString RoomListTest::TooltipAt(QPoint at) {
  QToolTip::hideText();
  QHelpEvent help(QEvent::ToolTip, at, View().viewport()->mapToGlobal(at));
  // sendEvent returns only after the event is handled, so the text can be read at once.
  QApplication::sendEvent(View().viewport(), &help);
  return QToolTip::text();
}

void RoomListTest::init() {
  state_ = std::make_unique<ThemedWindow>();
  tab_ = state_->AddRoom("room@muc.example");
  QVERIFY(state_->Exposed());
}

void RoomListTest::cleanup() {
  tab_.reset();
  state_.reset();
}

}  // namespace zelltest
