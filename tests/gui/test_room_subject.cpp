// The room's subject in its tab: one elided line above the rows, plain,
// bounded and isolated, and a dim local notice when it changes while the
// user is in the room. Driven through the inbound handlers, as the
// library calls them.
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <memory>
#include <string>

#include "app/handlers.h"
#include "app/notifier.h"
#include "app/ui_queue.h"
#include "conversation/records.h"
#include "sdk/client.h"
#include "support/addresses.h"
#include "support/themed_window.h"
#include "support/utf8.h"

namespace {

using zelltest::J;
using zelltest::U;

constexpr const char* kRoom = "room@muc.example";

class SilentNotifier : public zell::Notifier {
 public:
  void Post(const zell::Notification&) override {}
};

}  // namespace

class RoomSubjectTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    window_ = std::make_unique<zelltest::ThemedWindow>();
    login_.DisplayName = "alice";
    client_ = std::make_unique<sdk::XmppClient>(login_);
    handlers_ = zell::MakeInboundHandlers(*window_, login_, std::make_shared<SilentNotifier>());
    tab_ = window_->AddRoom(kRoom, {.nick = "alice"});
    tab_->Ledger.BeginJoin();
  }

  void cleanup() {
    Settle();
    handlers_ = {};
    tab_.reset();
    client_.reset();
    window_.reset();
  }

  // The line: hidden without a subject; the whole text, plain and isolated,
  // in its tooltip; elided at the width; hidden again when cleared. The
  // join's subject adds no row.
  void the_subject_shows_on_one_line() {
    QVERIFY(Line() == nullptr || Line()->isHidden());

    // An override that would draw "gnp.exe" as "exe.png", line breaks, a
    // bell and a right-to-left word.
    Subject("bob", "see \xE2\x80\xAEgnp.exe\nnow\x07 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    QVERIFY(Line() != nullptr && !Line()->isHidden());
    const QString whole = Line()->toolTip();
    QCOMPARE(whole,
             QString(QChar(0x2068)) + U("see gnp.exe now \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D") + QChar(0x2069));
    QCOMPARE(Line()->text(), whole);  // short enough for the width
    // Above the rows, not over them.
    QVERIFY(Line()->geometry().bottom() < tab_->Scroller->viewport()->geometry().top());
    QCOMPARE(tab_->Messages.size(), std::size_t(0));

    // Too long for the width: elided, the tooltip whole; too long at all: cut.
    std::string longer;
    while (longer.size() < 2000) longer += "a long subject ";
    Subject("bob", longer, /*rejoin=*/true);
    QVERIFY(Line()->toolTip().size() <= 300);
    QVERIFY(Line()->toolTip().startsWith(U("a long subject a long")));
    QVERIFY(Line()->text().endsWith(QChar(0x2026)));
    QVERIFY(Line()->text().size() < Line()->toolTip().size());
    QVERIFY(Line()->fontMetrics().horizontalAdvance(Line()->text()) <= tab_->Scroller->viewport()->width());
    QCOMPARE(tab_->Messages.size(), std::size_t(0));  // a rejoin's subject is the join's own

    Subject("", "", /*rejoin=*/true);
    QVERIFY(Line()->isHidden());
  }

  // A subject after the join's first is a change: one dim local record
  // that names who changed it, its text read as plain text; it has nothing
  // to answer or mark.
  void a_change_adds_a_notice() {
    Subject("", "old");
    QCOMPARE(tab_->Messages.size(), std::size_t(0));
    Subject("bob", "*new* <b>");
    QCOMPARE(Line()->toolTip(), U("*new* <b>"));
    QCOMPARE(tab_->Messages.size(), std::size_t(1));
    const zell::Message& notice = tab_->Messages.back();
    QCOMPARE(notice.Content, std::string("bob changed the subject to: \\*new\\* \\<b\\>"));
    QVERIFY(notice.RoomNotice);
    QVERIFY(notice.Author.empty());
    QVERIFY(notice.ID.empty());
    QVERIFY(notice.Raw.Type.empty());
    QCOMPARE(notice.ReplyID, std::string(zell::kNotAReply));

    Subject("", "");
    QCOMPARE(tab_->Messages.back().Content, std::string("The room cleared the subject"));
    QVERIFY(Line()->isHidden());

    // Only the room's own tab.
    handlers_.roomSubject(*client_, J("other@muc.example"), {"bob", "elsewhere"});
    Settle();
    QCOMPARE(tab_->Messages.size(), std::size_t(2));
  }

 private:
  void Subject(const std::string& by, const std::string& text, bool rejoin = false) {
    if (rejoin) tab_->Ledger.BeginJoin();
    handlers_.roomSubject(*client_, J(kRoom), {by, text});
    Settle();
  }

  static void Settle() {
    QDeadlineTimer deadline(10000);
    do {
      QCoreApplication::processEvents();
    } while (!zell::UiQueue::Instance().Idle() && !deadline.hasExpired());
  }

  QLabel* Line() const { return tab_->Scroller->findChild<QLabel*>(QStringLiteral("roomSubjectLine")); }

  std::unique_ptr<zelltest::ThemedWindow> window_;
  sdk::LoginInfo login_;
  std::unique_ptr<sdk::XmppClient> client_;
  zell::InboundHandlers handlers_;
  std::shared_ptr<zell::MucTab> tab_;
};

QTEST_MAIN(RoomSubjectTest)
#include "test_room_subject.moc"
