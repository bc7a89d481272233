// The main window as start-up builds it, and the conversation tabs added to
// it.
#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/tabs.h"
#include "support/addresses.h"
#include "support/utf8.h"
#include "timeline/message_list.h"

namespace {

// Written out here rather than taken from the program, so a changed
// character in either shows up.
const QString kWelcome = QString::fromUtf8(
    "\n\t\twelcome to zell\n\n\t\tyou are currently not focused on any rooms.\n\t\tyou can add new rooms by "
    "editing your zell.json file.\n\t\tin order to change application settings, refer to the tab-menu with "
    "the "
    "Greek letters. \n\t\tthese buttons allow you to configure the application as well as other "
    "functions.\n\t\t"
    "for more information about the zell project itself, hit the \xce\xb6 button.\n\t\t");

using zelltest::U;

// "name:label" per item, "-" for a separator.
QStringList Items(const QMenu* menu) {
  QStringList items;
  // A separator keeps its place in the list, so comparing the whole list checks the grouping of
  // the items as well as their order.
  for (const QAction* a : menu->actions())
    items << (a->isSeparator() ? U("-") : a->objectName() + U(":") + a->text());
  return items;
}

using zelltest::J;

}  // namespace

// Each test function, and each row of a data-driven one, gets a window of its own from init. Tests
// that depend on exposure, focus or pane sizes show it and wait for it themselves. The welcome
// page is tab 0, so conversation tabs start at index 1.
class MainWindowTest : public QObject {
  Q_OBJECT

  sdk::LoginInfo login_;
  // The window is built from login_ and *client_, so both stand before state_: members are
  // destroyed in reverse order, the same order cleanup uses.
  std::unique_ptr<sdk::XmppClient> client_;
  std::unique_ptr<zell::AppState> state_;

 private Q_SLOTS:
  void init() {
    // One test object serves all the functions and some of them fill MucsToJoin, so the reset
    // keeps those rooms out of the next test.
    login_ = {};
    // configured_rooms expects this name back as the nick of a room tab.
    login_.DisplayName = "me";
    state_ = std::make_unique<zell::AppState>();
    client_ = std::make_unique<sdk::XmppClient>(login_);
    zell::BuildMainWindow(*state_, login_, *client_);
  }
  void cleanup() {
    // The window was handed *client_, so it goes before the client does.
    state_.reset();
    client_.reset();
  }

  void window_title_and_size() {
    QCOMPARE(state_->w->windowTitle(), U("zell"));
    // Read before the window is shown; even_splits checks that showing it keeps this size.
    QCOMPARE(state_->w->size(), QSize(500, 500));
  }

  void initial_state() {
    QCOMPARE(state_->selectedId, 0);
    QCOMPARE(state_->replying, false);
    QCOMPARE(state_->scrollDownOnNewMessage.load(), true);
    QCOMPARE(state_->notifications.load(), true);
    QCOMPARE(state_->connection.load(), true);
    // The welcome page is a tab of the widget but not a conversation, so this starts at zero while
    // the tab widget already counts one. QCOMPARE wants the same type on both sides, hence the
    // std::size_t.
    QCOMPARE(state_->chatTabs.Size(), std::size_t{0});
  }

  void menus_and_items_in_order() {
    QMenuBar* ma = state_->w->menuBar();
    QStringList menus;
    QList<QStringList> items;
    for (QAction* a : ma->actions()) {
      // Each action on the bar has to open a menu, since menu() is null for a plain action.
      menus << a->menu()->objectName() + U(":") + a->text();
      items << Items(a->menu());
    }
    // A mismatch here leaves the test, so items[0] to items[3] are reached only once four menus
    // are known to exist.
    QCOMPARE(menus, (QStringList{U("menu_help:ζ"), U("menu_changeroom:β"), U("menu_configureview:γ"),
                                 U("menu_messageoptions:Σ")}));
    QCOMPARE(items[0], (QStringList{U("mit:about zell"), U("-"), U("quit:Quit")}));
    QCOMPARE(items[1], (QStringList{U("mib:Join a room"), U("mic:upload a file")}));
    QCOMPARE(items[2], (QStringList{U("mia:configure message view"), U("mis:clear chat window")}));
    QCOMPARE(items[3],
             (QStringList{U("bit:mark selected message as read"), U("bia:toggle replying to message")}));
  }

  void quit_closes_the_window() {
    // Without this the last check would hold even if the action did nothing, as a window not yet
    // shown is not visible either.
    state_->w->show();
    QVERIFY(QTest::qWaitForWindowExposed(state_->w.get()));
    // trigger() emits the action's signal without opening the menu. No events are processed before
    // the next check, so the window has to close within this call.
    state_->w->findChild<QAction*>(U("quit"))->trigger();
    QVERIFY(!state_->w->isVisible());
  }

  void welcome_tab() {
    QTabWidget* tabs = state_->tabs;
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabPosition(), QTabWidget::North);
    QCOMPARE(tabs->tabText(0), U("τίποτα"));
    auto* label = tabs->widget(0)->findChild<QLabel*>(U("welcomeText"));
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), kWelcome);
    // With wrapping off, the line breaks and tabs written in the text decide its layout.
    QCOMPARE(label->wordWrap(), false);
    // alignment() is a set of flags; testing this one bit leaves the vertical alignment open.
    QVERIFY(label->alignment() & Qt::AlignLeading);
  }

  void compose_bar() {
    auto* entry = state_->w->findChild<QPlainTextEdit*>(U("entry"));
    QVERIFY(entry != nullptr);
    QCOMPARE(entry->placeholderText(), U("Say something, you know you want to."));
    auto* sendbtn = state_->w->findChild<QPushButton*>(U("sendbtn"));
    QVERIFY(sendbtn != nullptr);
    QCOMPARE(sendbtn->text(), U("Send"));
    QVERIFY(sendbtn->icon().isNull());

    state_->w->show();
    QVERIFY(QTest::qWaitForWindowExposed(state_->w.get()));
    entry->setFocus();
    QTest::keyClicks(entry, U("a"));
    QTest::keyClick(entry, Qt::Key_Return);
    QTest::keyClick(entry, Qt::Key_Enter);
    QTest::keyClicks(entry, U("b"));
    // Return and Enter each add one line break, and neither sends or clears the text, so two
    // presses leave an empty line between a and b.
    QCOMPARE(entry->toPlainText(), U("a\n\nb"));
  }

  // Shown, the window keeps its size and the panes share it evenly.
  void even_splits() {
    state_->w->show();
    QVERIFY(QTest::qWaitForWindowExposed(state_->w.get()));
    QCOMPARE(state_->w->size(), QSize(500, 500));
    // qobject_cast gives null for another type, so a changed layout fails at the check below
    // instead of at the first use of the pointer.
    auto* mainSplit = qobject_cast<QSplitter*>(state_->w->centralWidget());
    QVERIFY(mainSplit != nullptr);
    QCOMPARE(mainSplit->orientation(), Qt::Vertical);
    QCOMPARE(mainSplit->widget(0), state_->tabs);
    auto* composeBar = qobject_cast<QSplitter*>(mainSplit->widget(1));
    QVERIFY(composeBar != nullptr);
    QCOMPARE(composeBar->orientation(), Qt::Horizontal);
    QCOMPARE(composeBar->widget(0)->objectName(), U("entry"));
    QCOMPARE(composeBar->widget(1)->objectName(), U("sendbtn"));
    // A failed check in here returns from the lambda only; the test is marked as failed but
    // carries on after the call.
    auto expectEven = [&] {
      for (QSplitter* split : {mainSplit, composeBar}) {
        const QList<int> sizes = split->sizes();
        // The space left beside the handle can be an odd number of pixels: 495 splits into 247 and
        // 248, so a difference of one counts as even.
        QVERIFY2(std::abs(sizes[0] - sizes[1]) <= 1,
                 qPrintable(split->objectName() + U(": %1 %2").arg(sizes[0]).arg(sizes[1])));
      }
    };
    expectEven();
    state_->w->resize(900, 700);
    // The window system may apply the new size later, so it is waited for before the panes are
    // measured again.
    QTRY_COMPARE(state_->w->size(), QSize(900, 700));
    expectEven();
  }

  // Valid, invalid, valid and a repeat: two room tabs in file order.
  void configured_rooms() {
    login_.MucsToJoin = {"alpha@muc.example.org", "not valid@@", "beta@muc.example.org",
                         "alpha@muc.example.org"};
    zell::AddConfiguredRoomTabs(*state_, login_);
    QTabWidget* tabs = state_->tabs;
    // The welcome page, alpha and beta. The invalid address and the repeat leave neither a tab nor
    // a gap, so beta follows at index 2.
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(1), U("alpha"));
    QCOMPARE(tabs->tabText(2), U("beta"));
    QCOMPARE(tabs->currentIndex(), 0);
    auto alpha = state_->chatTabs.Find("alpha@muc.example.org");
    QVERIFY(alpha != nullptr);
    QCOMPARE(alpha->Nick, std::string("me"));
    QCOMPARE(alpha->isMuc, true);
    // A room's page in the tab widget is its Scroller itself, which is what lets FindByScroller
    // lead from a page back to its room.
    QCOMPARE(tabs->widget(1), alpha->Scroller.data());
    QCOMPARE(state_->chatTabs.FindByScroller(tabs->widget(2))->Jid, J("beta@muc.example.org"));
    // The welcome page belongs to no room, so the lookup has to come back with null.
    QCOMPARE(state_->chatTabs.FindByScroller(tabs->widget(0)), nullptr);
  }

  void add_chat_tab_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("wantLabels");
    QTest::addColumn<QStringList>("wantKeys");
    QTest::newRow("repeat ignored") << QStringList{U("r@muc.x"), U("r@muc.x")} << QStringList{U("r")}
                                    << QStringList{U("r@muc.x")};
    QTest::newRow("resource kept in key")
        << QStringList{U("r@muc.x/nick"), U("r@muc.x")} << QStringList{U("r"), U("r")}
        << QStringList{U("r@muc.x/nick"), U("r@muc.x")};
    // The label comes from the local part, but a room without one still gets a tab and is found by
    // its address.
    QTest::newRow("no local part") << QStringList{U("muc.x")} << QStringList{U("")}
                                   << QStringList{U("muc.x")};
    QTest::newRow("same local part, other domains")
        << QStringList{U("r@a.x"), U("r@b.x")} << QStringList{U("r"), U("r")}
        << QStringList{U("r@a.x"), U("r@b.x")};
  }
  void add_chat_tab() {
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, wantLabels);
    QFETCH(QStringList, wantKeys);
    state_->tabs->setCurrentIndex(0);
    for (const QString& a : addresses) {
      zell::addChatTab(*state_, true, J(a.toUtf8().constData()), "me");
      // The count reaches 2 with the first conversation. Selecting it then means that later
      // additions happen while a conversation is selected, and must not move the selection.
      if (state_->tabs->count() == 2) state_->tabs->setCurrentIndex(1);
    }
    QStringList labels;
    for (int i = 1; i < state_->tabs->count(); ++i) labels << state_->tabs->tabText(i);
    QCOMPARE(labels, wantLabels);
    QCOMPARE(state_->tabs->currentIndex(), 1);  // the selected tab stays selected
    for (const QString& key : wantKeys) QVERIFY2(state_->chatTabs.Find(key.toStdString()), qPrintable(key));
    // The lookups above show that the wanted keys exist; the size shows that there are no others.
    QCOMPARE(state_->chatTabs.Size(), static_cast<std::size_t>(wantKeys.size()));
  }

  // One selected row for all tabs; switching tabs keeps it.
  void selection_sets_selected_id() {
    zell::addChatTab(*state_, true, J("a@muc.x"), "me");
    zell::addChatTab(*state_, true, J("b@muc.x"), "me");
    auto a = state_->chatTabs.Find("a@muc.x");
    // Three blank records go straight into the store; the refresh tells the list about them before
    // row 2 is selected.
    a->Messages.resize(3);
    zell::RefreshMessageList(*a);
    state_->tabs->setCurrentIndex(1);
    a->Scroller->setCurrentIndex(a->Scroller->model()->index(2, 0));
    QCOMPARE(state_->selectedId, 2);
    // The second room has no rows and so nothing to select; the id set in the first room must
    // survive the switch.
    state_->tabs->setCurrentIndex(2);
    QCOMPARE(state_->selectedId, 2);
  }

  // Tabs switch from anywhere in the window, round the ends; the keys put
  // nothing into the entry.
  void keyboard_switches_tabs_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("step");
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << 1;
    // Qt reports Tab with Shift held as Key_Backtab, with Shift still among the modifiers.
    QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << -1;
    QTest::newRow("Ctrl+PageDown") << int(Qt::Key_PageDown) << int(Qt::ControlModifier) << 1;
    QTest::newRow("Ctrl+PageUp") << int(Qt::Key_PageUp) << int(Qt::ControlModifier) << -1;
  }
  void keyboard_switches_tabs() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, step);
    login_.MucsToJoin = {"alpha@muc.example.org", "beta@muc.example.org"};
    zell::AddConfiguredRoomTabs(*state_, login_);
    state_->w->show();
    QVERIFY(QTest::qWaitForWindowActive(state_->w.get()));
    auto* entry = state_->w->findChild<QPlainTextEdit*>(U("entry"));
    QTabWidget* tabs = state_->tabs;
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* from : {static_cast<QWidget*>(entry), static_cast<QWidget*>(tabs->tabBar())}) {
      from->setFocus();
      // The keys below go to whichever widget has the focus, so the change must have taken effect
      // first.
      QTRY_COMPARE(QApplication::focusWidget(), from);
      tabs->setCurrentIndex(0);
      for (int press = 1; press <= 4; ++press) {
        // The focus widget is looked up again for each press, since switching tabs can move the
        // focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Adding 3 lifts the negative remainder C++ gives for a backward step. Over three tabs,
        // four presses forward give 1, 2, 0, 1 and backward 2, 1, 0, 2, so both directions pass an
        // end.
        QCOMPARE(tabs->currentIndex(), ((press * step) % 3 + 3) % 3);
      }
    }
    QCOMPARE(entry->toPlainText(), QString());
  }

  // Tab moves on from the tab bar to the shown list, the entry and Send;
  // Enter stays in the entry as a line break.
  void focus_order() {
    login_.MucsToJoin = {"alpha@muc.example.org", "beta@muc.example.org"};
    zell::AddConfiguredRoomTabs(*state_, login_);
    state_->w->show();
    QVERIFY(QTest::qWaitForWindowActive(state_->w.get()));
    state_->tabs->setCurrentIndex(2);
    auto* entry = state_->w->findChild<QPlainTextEdit*>(U("entry"));
    auto* send = state_->w->findChild<QPushButton*>(U("sendbtn"));
    state_->tabs->tabBar()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), state_->tabs->tabBar());
    // The walk starts on the tab bar, so the bar comes last here and the fourth Tab closes the
    // circle. With tab 2 selected, the list in the chain is that page's and not the other room's.
    const QList<QWidget*> order{state_->tabs->widget(2), entry, send, state_->tabs->tabBar()};
    for (QWidget* next : order) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    entry->setFocus();
    QTest::keyClicks(entry, U("a"));
    QTest::keyClick(entry, Qt::Key_Return);
    QTest::keyClicks(entry, U("b"));
    QCOMPARE(entry->toPlainText(), U("a\nb"));
    // Shift+Tab goes back one step, from the entry to the shown list, and must leave the text
    // alone.
    QTest::keyClick(entry, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), state_->tabs->widget(2));
    QCOMPARE(entry->toPlainText(), U("a\nb"));
  }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
