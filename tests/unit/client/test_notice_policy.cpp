// How often a conversation notifies: the first mention at once, those that
// follow within the interval counted into one notification that replaces
// it, a quiet interval ending the burst; bodies cut and without
// directional controls. The timer is the test's: intervals pass when it
// says.
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/notice_policy.h"

namespace {

// Drives NoticePolicy without a desktop or a real clock. Mentions and private messages go into the
// policy, which posts through Recorder and hands its interval callbacks to ManualTimer, where they
// wait until a test calls Pass(). The tests then read `posted` in order, so an index there is the
// order of posting. The `bodies` test needs no intervals and passes a timer that drops its
// callbacks.
class Recorder : public zell::Notifier {
 public:
  void Post(const zell::Notification& n) override { posted.push_back(n); }
  std::vector<zell::Notification> posted;
};

// Intervals that pass only when the test calls Pass().
struct ManualTimer {
  std::deque<std::function<void()>> due;
  zell::NoticeTimer Timer() {
    // The length of the interval is ignored. The lambda holds `this`, so the ManualTimer must
    // outlive every use of the timer it gives out and must not be moved.
    return [this](std::chrono::milliseconds, std::function<void()> run) { due.push_back(std::move(run)); };
  }
  void Pass() {
    // The waiting callbacks are moved out first because one of them may arm the next interval:
    // that push would otherwise change the deque during the loop, and the new interval would run
    // in the same pass.
    auto now = std::move(due);
    due.clear();
    for (auto& run : now) run();
  }
};

QString U(const char* s) { return QString::fromUtf8(s); }

}  // namespace

class NoticePolicyTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aBurstBecomesOneCountingNotification() {
    auto recorder = std::make_shared<Recorder>();
    ManualTimer timer;
    auto policy = zell::NoticePolicy::Create(recorder, {}, timer.Timer());
    policy->Mention("room@muc.test", "alice: one");
    QCOMPARE(recorder->posted.size(), std::size_t(1));
    QCOMPARE(recorder->posted[0].title, U("Mentioned in room@muc.test"));
    QCOMPARE(recorder->posted[0].content, U("alice: one"));
    const QString group = recorder->posted[0].group;
    QVERIFY(!group.isEmpty());

    // Mentions 2 to 5000 are 4999 more, which with the first make the 5000 in the title; the
    // content is the latest text.
    for (int i = 2; i <= 5000; ++i) policy->Mention("room@muc.test", "alice: " + std::to_string(i));
    QCOMPARE(recorder->posted.size(), std::size_t(1));  // counted, not posted
    timer.Pass();
    QCOMPARE(recorder->posted.size(), std::size_t(2));
    QCOMPARE(recorder->posted[1].title, U("5000 mentions in room@muc.test"));
    QCOMPARE(recorder->posted[1].content, U("alice: 5000"));
    QCOMPARE(recorder->posted[1].group, group);  // replaces the first
    QVERIFY(!recorder->posted[0].replacesLast);
    QVERIFY(recorder->posted[1].replacesLast);

    // Still busy: the count goes on from the burst's start.
    policy->Mention("room@muc.test", "alice: more");
    // This interval was armed when the previous one posted its count, so one more mention gives
    // 5000 + 1 = 5001.
    timer.Pass();
    QCOMPARE(recorder->posted.size(), std::size_t(3));
    QCOMPARE(recorder->posted[2].title, U("5001 mentions in room@muc.test"));

    // A quiet interval ends the burst; the next mention is a first again.
    timer.Pass();
    // A quiet interval arms no further one, so an idle conversation leaves no callback waiting.
    QVERIFY(timer.due.empty());
    QCOMPARE(recorder->posted.size(), std::size_t(3));
    policy->Mention("room@muc.test", "alice: later");
    QCOMPARE(recorder->posted.size(), std::size_t(4));
    QCOMPARE(recorder->posted[3].title, U("Mentioned in room@muc.test"));
    QVERIFY(!recorder->posted[3].replacesLast);  // beside the last burst's
  }

  void conversationsAndKindsCountApart() {
    auto recorder = std::make_shared<Recorder>();
    ManualTimer timer;
    auto policy = zell::NoticePolicy::Create(recorder, {}, timer.Timer());
    policy->Mention("a@muc.test", "1");
    policy->Mention("b@muc.test", "1");
    policy->PrivateMessage("a@muc.test", "psst");
    policy->PrivateMessage("a@muc.test", "psst again");
    policy->Mention("a@muc.test", "2");
    QCOMPARE(recorder->posted.size(), std::size_t(3));
    QCOMPARE(recorder->posted[2].title, U("a@muc.test says"));
    timer.Pass();
    QCOMPARE(recorder->posted.size(), std::size_t(5));
    QStringList titles;
    for (std::size_t i = 3; i < 5; ++i) titles << recorder->posted[i].title;
    // Sorted so that the test does not depend on which conversation's interval runs first.
    titles.sort();
    QCOMPARE(titles, QStringList({U("2 mentions in a@muc.test"), U("2 messages from a@muc.test")}));
    // A set drops equal values, so a size of three means that the groups all differ, also between
    // mentions and private messages of the same address.
    QCOMPARE(
        std::set<QString>({recorder->posted[0].group, recorder->posted[1].group, recorder->posted[2].group})
            .size(),
        std::size_t(3));
  }

  void zeroIntervalNotifiesEachAlone() {
    auto recorder = std::make_shared<Recorder>();
    ManualTimer timer;
    auto policy =
        zell::NoticePolicy::Create(recorder, {.interval = std::chrono::milliseconds(0)}, timer.Timer());
    for (int i = 0; i < 3; ++i) policy->Mention("room@muc.test", "x");
    QCOMPARE(recorder->posted.size(), std::size_t(3));
    QVERIFY(recorder->posted[2].group.isEmpty());
    QVERIFY(timer.due.empty());
  }

  void anIntervalAfterThePolicyIsGoneDoesNothing() {
    auto recorder = std::make_shared<Recorder>();
    ManualTimer timer;
    auto policy = zell::NoticePolicy::Create(recorder, {}, timer.Timer());
    policy->Mention("room@muc.test", "1");
    policy->Mention("room@muc.test", "2");
    // Drops the test's only reference while a callback is still waiting in `timer.due`. Running it
    // must not touch the destroyed policy, and the second mention, counted but not yet posted, is
    // never shown.
    policy.reset();
    timer.Pass();
    QCOMPARE(recorder->posted.size(), std::size_t(1));
  }

  void bodies_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    const QString longText(5000, QLatin1Char('a'));
    QTest::newRow("short") << U("hello alice") << U("hello alice");
    // The bound counts the text without the ellipsis: 300 letters are kept and the mark makes 301.
    QTest::newRow("long") << longText << QString(300, QLatin1Char('a')) + QChar(0x2026);
    QTest::newRow("exactly the bound") << QString(300, QLatin1Char('b')) << QString(300, QLatin1Char('b'));
    // A cut that would split a surrogate pair leaves the pair out.
    QTest::newRow("pair at the cut") << QString(299, QLatin1Char('c')) + U("\U0001F600") + U("tail")
                                     << QString(299, QLatin1Char('c')) + QChar(0x2026);
    QTest::newRow("override") << U("file \u202egnp.exe") << U("file gnp.exe");
    QTest::newRow("isolates and marks") << U("\u2067a\u2069\u200fb\u061c") << U("ab");
  }
  void bodies() {
    QFETCH(QString, text);
    QFETCH(QString, body);
    // The same body is expected from a direct call with 300 and from a policy with default
    // options, so the long rows also hold the default bound at 300.
    QCOMPARE(zell::NoticeBody(text, 300), body);
    auto recorder = std::make_shared<Recorder>();
    auto policy = zell::NoticePolicy::Create(recorder, {}, [](auto, auto) {});
    policy->Mention("room@muc.test", text.toStdString());
    QCOMPARE(recorder->posted.at(0).content, body);
  }
};

QTEST_GUILESS_MAIN(NoticePolicyTest)
#include "test_notice_policy.moc"
