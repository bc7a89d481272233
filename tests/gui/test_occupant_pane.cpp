// A room tab's occupant pane, driven through the inbound handlers as the
// library calls them: the occupants in role then nick order, left of the
// rows; later presences change single rows, never the whole list, and a
// burst of them is taken in at once; the user's leaving empties the list;
// every room tab shares the pane's fold and width.
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>

#include "app/handlers.h"
#include "app/notifier.h"
#include "app/tabs.h"
#include "app/ui_queue.h"
#include "conversation/records.h"
#include "sdk/client.h"
#include "support/addresses.h"
#include "support/themed_window.h"
#include "support/utf8.h"
#include "timeline/occupant_model.h"
#include "timeline/occupant_pane.h"

namespace {

using zelltest::J;
using zelltest::U;
using Role = sdk::OccupantRole;

constexpr const char* kRoom = "room@muc.example";

class SilentNotifier : public zell::Notifier {
 public:
  void Post(const zell::Notification&) override {}
};

sdk::OccupantPresence Here(const std::string& nick, Role role = Role::Participant,
                           sdk::OccupantAffiliation affiliation = sdk::OccupantAffiliation::None,
                           sdk::OccupantShow show = sdk::OccupantShow::Available) {
  sdk::OccupantPresence p;
  p.Room = J(kRoom);
  p.Nick = nick;
  p.Role = role;
  p.Affiliation = affiliation;
  p.Show = show;
  return p;
}

sdk::OccupantPresence Gone(const std::string& nick, sdk::OccupantExit exit, const std::string& newNick = {}) {
  sdk::OccupantPresence p = Here(nick, Role::None);
  p.Available = false;
  p.Exit = exit;
  p.NewNick = newNick;
  return p;
}

}  // namespace

class OccupantPaneTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    window_ = std::make_unique<zelltest::ThemedWindow>();
    login_.DisplayName = "alice";
    client_ = std::make_unique<sdk::XmppClient>(login_);
    handlers_ = zell::MakeInboundHandlers(*window_, login_, std::make_shared<SilentNotifier>());
    tab_ = window_->AddRoom(kRoom, {.nick = "alice"});
    QVERIFY(window_->Exposed());
  }

  void cleanup() {
    Settle();
    handlers_ = {};
    tab_.reset();
    client_.reset();
    window_.reset();
  }

  void occupants_show_in_order_and_change_row_by_row() {
    zell::OccupantPane* pane = zell::OccupantPaneOf(*tab_);
    QVERIFY(pane != nullptr);
    QCOMPARE(pane->List().accessibleName(), U("Occupants"));
    QVERIFY2(FindAccessible(QAccessible::queryAccessibleInterface(window_->w.get()), U("Occupants")),
             "not in the accessible tree");
    // Left of the rows, inside the list's frame.
    const QRect rows(tab_->Scroller->viewport()->mapTo(window_->w.get(), QPoint(0, 0)),
                     tab_->Scroller->viewport()->size());
    const QRect frame(tab_->Scroller->mapTo(window_->w.get(), QPoint(0, 0)), tab_->Scroller->size());
    const QRect side(pane->mapTo(window_->w.get(), QPoint(0, 0)), pane->size());
    QVERIFY(side.right() < rows.left());
    QVERIFY(frame.contains(side));
    QVERIFY(pane->isVisible());
    QAbstractItemModelTester tester(&pane->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    auto self = Here("alice", Role::Participant, sdk::OccupantAffiliation::Member);
    self.Self = true;
    for (const auto& p : {Here("zoe", Role::Moderator, sdk::OccupantAffiliation::Owner), Here("Bob"),
                          Here("vic", Role::Visitor), self}) {
      Occupant(p);
    }
    Settle();
    QCOMPARE(Rows(), U("\u2605 zoe|\u00b7 alice|Bob|vic"));
    QCOMPARE(Title(), U("Occupants (4)"));
    QCOMPARE(pane->Model().index(0).data(Qt::AccessibleTextRole).toString(), U("zoe, moderator, owner"));

    // From now on rows change one by one: no reset.
    QSignalSpy resets(&pane->Model(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy moves(&pane->Model(), &QAbstractItemModel::rowsMoved);
    Occupant(Here("Bob", Role::Participant, sdk::OccupantAffiliation::None, sdk::OccupantShow::ExtendedAway));
    Occupant(Here("carl"));
    Occupant(Gone("vic", sdk::OccupantExit::Kicked));
    Occupant(Gone("Bob", sdk::OccupantExit::NickChanged, "abe"));
    Occupant(Here("carl", Role::Moderator));
    Settle();
    QCOMPARE(Rows(), U("carl|\u2605 zoe|abe|\u00b7 alice"));
    QCOMPARE(resets.count(), 0);
    // Carl's second presence took the place of his first in the inbox: he
    // joins as a moderator, and only the nick change moves a row.
    QCOMPARE(moves.count(), 1);
    QCOMPARE(pane->Model().index(2).data(Qt::AccessibleTextRole).toString(),
             U("abe, participant, no affiliation, extended away"));
    // Away is dimmed with the theme's colour.
    QCOMPARE(pane->Model().index(2).data(Qt::ForegroundRole).value<QColor>(),
             pane->palette().color(QPalette::PlaceholderText));
    QVERIFY(!pane->Model().index(3).data(Qt::ForegroundRole).isValid());

    // A burst queued in one go is taken in at once.
    QSignalSpy batches(&pane->Model(), &zell::OccupantModel::countChanged);
    for (int i = 0; i < 300; ++i) Occupant(Here("n" + std::to_string(i)));
    for (int i = 0; i < 300; i += 2) Occupant(Gone("n" + std::to_string(i), sdk::OccupantExit::Left));
    Settle();
    QCOMPARE(batches.count(), 1);
    QCOMPARE(pane->Model().rowCount(), 4 + 150);
    QCOMPARE(resets.count(), 0);

    // The user out of the room: the list empties until the next join.
    handlers_.ownPresence(*client_, sdk::RoomLeft(J(kRoom), sdk::LeftCause::Disconnected));
    Settle();
    QCOMPARE(pane->Model().rowCount(), 0);
    QCOMPARE(Title(), U("Occupants (0)"));
    // Joining again: what the room said before the clear stays gone, the
    // new join's presences fill the list.
    Occupant(Here("late"));
    handlers_.ownPresence(*client_, sdk::RoomJoining(J(kRoom), true));
    Occupant(Here("zoe", Role::Moderator));
    Settle();
    QCOMPARE(Rows(), U("zoe"));
  }

  void every_room_tab_shares_the_fold_and_the_width() {
    auto other = window_->AddRoom("other@muc.example", {.show = false});
    zell::OccupantPane* here = zell::OccupantPaneOf(*tab_);
    zell::OccupantPane* there = zell::OccupantPaneOf(*other);
    QVERIFY(here != nullptr && there != nullptr);
    here->SetWidth(250);
    QCOMPARE(here->width(), 250);
    // Dragging the grip sets the width.
    auto* grip = here->findChild<QFrame*>(U("occupantPaneGrip"));
    QVERIFY(grip != nullptr);
    const QPoint from = grip->rect().center(), to = from + QPoint(40, 0);
    QTest::mousePress(grip, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), grip->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, to);
    QCOMPARE(here->width(), 290);
    QCOMPARE(window_->occupantPane.width, 290);
    here->findChild<QToolButton*>(U("occupantPaneFold"))->click();
    QVERIFY(here->List().isHidden());
    QVERIFY(here->width() < 60);
    window_->tabs->setCurrentWidget(other->Scroller);
    QTRY_VERIFY(there->List().isHidden());
    // Only the shown tab's pane shows.
    QVERIFY(there->isVisible());
    QVERIFY(!here->isVisible());
    there->findChild<QToolButton*>(U("occupantPaneFold"))->click();
    QCOMPARE(there->width(), 290);
    // A conversation with one person has no pane.
    zell::addChatTab(*window_, false, J("bob@example.org"), "alice");
    QCOMPARE(zell::OccupantPaneOf(*window_->chatTabs.Find("bob@example.org")), nullptr);
  }

 private:
  static bool FindAccessible(QAccessibleInterface* at, const QString& name, int depth = 0) {
    if (at == nullptr || depth > 12) return false;
    if (at->text(QAccessible::Name) == name) return true;
    for (int i = 0; i < at->childCount() && i < 50; ++i) {
      if (FindAccessible(at->child(i), name, depth + 1)) return true;
    }
    return false;
  }

  void Occupant(const sdk::OccupantPresence& p) { handlers_.occupant(*client_, p); }

  void Settle() {
    QTRY_VERIFY(zell::UiQueue::Instance().Idle());
    if (tab_) QTRY_VERIFY(!tab_->Occupants.takeInDue);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  QString Rows() const {
    const auto& model = zell::OccupantPaneOf(*tab_)->Model();
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) rows << model.index(i).data().toString();
    return rows.join(u'|');
  }

  QString Title() const {
    return zell::OccupantPaneOf(*tab_)->findChild<QLabel*>(U("occupantPaneTitle"))->text();
  }

  std::unique_ptr<zelltest::ThemedWindow> window_;
  sdk::LoginInfo login_;
  std::unique_ptr<sdk::XmppClient> client_;
  zell::InboundHandlers handlers_;
  std::shared_ptr<zell::MucTab> tab_;
};

QTEST_MAIN(OccupantPaneTest)
#include "test_occupant_pane.moc"
