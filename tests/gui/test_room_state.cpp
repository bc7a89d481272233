// Where a room tab shows its state: label colour and tooltip, and a state
// line under the rows that is not a row. How the library's reports change
// the state, and its words: tests/unit/client/test_room_state.cpp.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "app/app_state.h"
#include "app/room_state.h"
#include "app/tab_marks.h"
#include "app/tabs.h"
#include "support/addresses.h"
#include "support/pixels.h"
#include "support/records.h"
#include "support/room_reports.h"
#include "support/themed_window.h"
#include "support/utf8.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"
#include "timeline/message_list.h"
#include "timeline/message_model.h"

namespace {

using sdk::LeftCause;
using sdk::Occupancy;
using zelltest::J;
using zelltest::Joined;
using zelltest::Left;

using zelltest::U;

}  // namespace

class RoomStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The tab: label text untouched, colour dimmed and back, tooltip, and a
  // state line that adds no row.
  void the_tab_shows_its_state() {
    zelltest::ThemedWindow state;
    auto tab = state.AddRoom("room@muc.example", {.nick = "alice", .show = false});
    QVERIFY(tab);
    tab->Messages.push_back(zelltest::MakeMessage("bob", "hi"));
    const int rows = tab->Scroller->model()->rowCount() + 1;

    zell::PresentRoomPresence(state, Joined("alice"));
    const QColor joined = state.tabs->tabBar()->tabTextColor(1);
    auto* line = tab->Scroller->findChild<QLabel*>(QStringLiteral("roomStateLine"));
    QVERIFY(line == nullptr || line->isHidden());

    zell::PresentRoomPresence(state, Left(LeftCause::Banned, "bob", "spam"));
    QCOMPARE(state.tabs->tabText(1), U("room"));
    QCOMPARE(state.tabs->tabToolTip(1), U("left: banned by bob: spam"));
    QVERIFY(state.tabs->tabBar()->tabTextColor(1) != joined);
    line = tab->Scroller->findChild<QLabel*>(QStringLiteral("roomStateLine"));
    QVERIFY(line != nullptr && !line->isHidden());
    QCOMPARE(line->text(), U("left: banned by bob: spam"));
    zell::RefreshMessageList(*tab);
    QCOMPARE(tab->Scroller->model()->rowCount(), rows);  // the record, not the line

    zell::PresentRoomPresence(state, Joined("alice"));
    QCOMPARE(state.tabs->tabBar()->tabTextColor(1), joined);
    QVERIFY(line->isHidden());

    // Reports for rooms without a tab change nothing.
    sdk::RoomPresence elsewhere = Left(LeftCause::Kicked);
    elsewhere.Room = J("other@muc.example");
    zell::PresentRoomPresence(state, elsewhere);
    QCOMPARE(tab->State.occupancy, Occupancy::Joined);
  }

  // On the screen's pixels, under the program's theme and style sheet: a
  // left room's label is drawn in the dim colour, not the text colour, and
  // takes the text colour back when joined again.
  void a_left_tab_is_dimmed_on_screen() {
    zelltest::ThemedWindow state({.size = {400, 300}});
    state.Theme().SetVariant(zell::ThemeVariant::Dark);
    QVERIFY(state.Exposed());
    state.AddRoom("room@muc.example", {.nick = "alice", .show = false});
    const QColor text = state.Theme().CurrentTheme().Color(U("foreground"), zell::ThemeVariant::Dark);
    const QColor dim = state.tabs->tabBar()->palette().color(QPalette::PlaceholderText);
    QVERIFY(dim != text);
    auto label = [&](const QColor& colour) {
      QTabBar* bar = state.tabs->tabBar();
      return zelltest::PixelsNear(bar->grab().toImage(), bar->tabRect(1), colour, 12);
    };

    zell::PresentRoomPresence(state, Joined("alice"));
    QVERIFY(label(text) > 5);
    zell::PresentRoomPresence(state, Left(LeftCause::Kicked));
    QCOMPARE(label(text), 0);
    QVERIFY(label(dim) > 5);
    zell::PresentRoomPresence(state, Joined("alice"));
    QVERIFY(label(text) > 5);
  }
};

QTEST_MAIN(RoomStateTest)
#include "test_room_state.moc"
