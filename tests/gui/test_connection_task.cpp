// The connection task with a scripted Connect: orderly ends reconnect (at
// once after a session that lasted, after a growing pause after short
// ones), errors ask through the "disconnected" dialog, "Yes" tries again and
// "No" stops connecting for good.
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/connection_status.h"
#include "app/connection_task.h"
#include "app/dialogs.h"
#include "support/utf8.h"
#include "support/widgets.h"

using zelltest::ClickButton;
using zelltest::VisibleTopLevel;

namespace {

// Connect outcomes handed out in order; once they run out every attempt
// fails with "out of script".
class ScriptedConnect {
 public:
  explicit ScriptedConnect(std::deque<xmpp::Result<void>> script) : script_(std::move(script)) {}
  xmpp::Result<void> operator()() {
    std::lock_guard lock(mu_);
    ++calls_;
    if (script_.empty()) return xmpp::Fail(xmpp::Errc::Other, "out of script");
    auto next = std::move(script_.front());
    script_.pop_front();
    return next;
  }
  int calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::deque<xmpp::Result<void>> script_;
  int calls_ = 0;
};

xmpp::Result<void> Ok() { return {}; }
xmpp::Result<void> Err(const char* text) { return xmpp::Fail(xmpp::Errc::Connect, text); }

using zelltest::U;

using std::chrono::milliseconds;

// Pauses short enough not to slow a test down.
constexpr zell::ReconnectPacing kQuickPacing{milliseconds(10000), milliseconds(1), milliseconds(1)};

}  // namespace

class ConnectionTaskTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QWidget> w_;

 private Q_SLOTS:
  void init() {
    w_ = std::make_unique<QWidget>();
    w_->show();
  }
  void cleanup() { w_.reset(); }

  // Two orderly ends, then an error: three attempts and one dialog, with the
  // error's text as the reason. "Yes" tries again, the next error asks
  // again, "No" stops.
  void asks_after_error_and_follows_the_answer() {
    ScriptedConnect connect({Ok(), Ok(), Err("Could not connect stage 1 - connection refused"),
                             Err("Could not connect stage 1 - again")});
    std::atomic<bool> connection{true};
    zell::ConnectionTask task(connection, std::ref(connect), zell::AskToReconnectWith(w_.get()), kQuickPacing);
    task.Start();

    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) != nullptr);
    QCOMPARE(connect.calls(), 3);
    QCOMPARE(box->windowTitle(), U("disconnected"));
    QCOMPARE(box->text(), U("the client disconnected. would you like to try and reconnect?\nreason:\n"
                            "Could not connect stage 1 - connection refused"));
    QCOMPARE(box->parentWidget(), w_.get());
    QTest::qWait(50);
    QCOMPARE(connect.calls(), 3);  // waits for the answer

    QVERIFY(ClickButton(*box, U("Yes")));
    QTRY_COMPARE(connect.calls(), 4);
    QTRY_VERIFY((box = VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) != nullptr);
    QVERIFY(box->text().endsWith(U("\nreason:\nCould not connect stage 1 - again")));
    QVERIFY(connection.load());

    QVERIFY(ClickButton(*box, U("No")));
    QTRY_VERIFY(!connection.load());
    QTest::qWait(50);
    QCOMPARE(connect.calls(), 4);
    QVERIFY(VisibleTopLevel(zell::kConfirmationDialog) == nullptr);
  }

  // The UI thread keeps running while Connect is blocked.
  void ui_thread_never_waits() {
    std::atomic<bool> release{false};
    std::atomic<bool> connection{true};
    zell::ConnectionTask task(
        connection,
        [&]() -> xmpp::Result<void> {
          while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return Err("done");
        },
        [](const xmpp::Error&, std::function<void(bool)> answer) { answer(false); });
    task.Start();
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    QTRY_VERIFY(ran);
    release.store(true);
    QTRY_VERIFY(!connection.load());
  }

  // A server that ends every stream right after login: the attempts come
  // further and further apart instead of in a tight loop.
  void short_orderly_sessions_are_paced() {
    std::mutex mu;
    std::vector<std::chrono::steady_clock::time_point> calls;
    std::atomic<bool> connection{true};
    {
      zell::ConnectionTask task(
          connection,
          [&]() -> xmpp::Result<void> {
            std::lock_guard lock(mu);
            calls.push_back(std::chrono::steady_clock::now());
            return Ok();
          },
          [](const xmpp::Error&, std::function<void(bool)> answer) { answer(false); },
          zell::ReconnectPacing{milliseconds(10000), milliseconds(40), milliseconds(160)});
      task.Start();
      QTRY_VERIFY_WITH_TIMEOUT([&] {
        std::lock_guard lock(mu);
        return calls.size() >= 5;
      }(), 5000);
    }  // destroyed in the middle of a pause: ends at once
    std::lock_guard lock(mu);
    const milliseconds expected[] = {milliseconds(40), milliseconds(80), milliseconds(160), milliseconds(160)};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto gap = std::chrono::duration_cast<milliseconds>(calls[i + 1] - calls[i]);
      QVERIFY2(gap >= expected[i], qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap.count())));
    }
  }

  // A session counts from the end of its login: a slow login followed by a
  // close at once is paced like a quick one, a session that lasted after its
  // login is followed at once however quick the login was.
  void session_counts_from_the_end_of_login() {
    struct Row {
      const char* name;
      milliseconds login, session;
      bool paced;
    };
    const Row rows[] = {
        {"slow login, closed at once", milliseconds(60), milliseconds(0), true},
        {"quick login, session that lasted", milliseconds(0), milliseconds(60), false},
    };
    for (const Row& row : rows) {
      std::atomic<int> calls{0};
      std::atomic<bool> connection{true};
      zell::ConnectionTask* self = nullptr;
      zell::ConnectionTask task(
          connection,
          [&]() -> xmpp::Result<void> {
            ++calls;
            std::this_thread::sleep_for(row.login);
            self->SessionStarted();
            std::this_thread::sleep_for(row.session);
            return Ok();
          },
          [](const xmpp::Error&, std::function<void(bool)> answer) { answer(false); },
          zell::ReconnectPacing{milliseconds(30), milliseconds(60000), milliseconds(60000)});
      self = &task;
      task.Start();
      if (row.paced) {
        QTest::qWait(400);
        QVERIFY2(calls.load() == 1, row.name);  // waiting out the minute
      } else {
        QTRY_VERIFY2_WITH_TIMEOUT(calls.load() >= 4, row.name, 2000);
      }
    }
  }

  // An attempt that ends in order before its login is done is no session:
  // it is paced.
  void orderly_end_without_login_is_paced() {
    std::atomic<int> calls{0};
    std::atomic<bool> connection{true};
    zell::ConnectionTask task(
        connection,
        [&]() -> xmpp::Result<void> {
          ++calls;
          std::this_thread::sleep_for(milliseconds(60));
          return Ok();
        },
        [](const xmpp::Error&, std::function<void(bool)> answer) { answer(false); },
        zell::ReconnectPacing{milliseconds(30), milliseconds(60000), milliseconds(60000)});
    task.Start();
    QTest::qWait(300);
    QCOMPARE(calls.load(), 1);
  }

  // What the window is told: the wait with its reasons, the attempt after
  // it, and nothing once a session is up or the dialog asks.
  void notices_follow_the_loop() {
    using Phase = zell::ConnectionNotice::Phase;
    std::mutex mu;
    std::vector<zell::ConnectionNotice> notices;
    std::atomic<int> calls{0};
    std::atomic<bool> connection{true};
    zell::ConnectionTask* self = nullptr;
    zell::ConnectionTask task(
        connection,
        [&]() -> xmpp::Result<void> {
          if (++calls == 3) return Err("refused");
          self->SessionStarted();
          return Ok();
        },
        [](const xmpp::Error&, std::function<void(bool)> answer) { answer(false); },
        zell::ReconnectPacing{milliseconds(10000), milliseconds(20), milliseconds(40)},
        [&](const zell::ConnectionNotice& n) {
          std::lock_guard lock(mu);
          notices.push_back(n);
        });
    self = &task;
    task.Start();
    QTRY_VERIFY(!connection.load());
    std::lock_guard lock(mu);
    const Phase expected[] = {Phase::Quiet,  Phase::Waiting, Phase::Connecting, Phase::Quiet,
                              Phase::Waiting, Phase::Connecting, Phase::Quiet};
    QCOMPARE(notices.size(), std::size(expected));
    for (std::size_t i = 0; i < notices.size(); ++i) QCOMPARE(notices[i].phase, expected[i]);
    QCOMPARE(notices[1].delay.count(), 20);
    QCOMPARE(notices[1].shortSessions, 1);
    QCOMPARE(notices[4].delay.count(), 40);
    QCOMPARE(notices[4].shortSessions, 2);
  }

  // The status line: made when there is something to tell, hidden again
  // when there is nothing; a window that never needed it has none.
  void status_line_shows_and_hides() {
    QMainWindow window;
    window.show();
    zell::ShowConnectionStatus(window, QString());
    QVERIFY(window.findChild<QStatusBar*>() == nullptr);
    zell::ShowConnectionStatus(window, U("connecting again"));
    QCOMPARE(zell::ConnectionStatus(window), U("connecting again"));
    QVERIFY(window.statusBar()->isVisible());
    zell::ShowConnectionStatus(window, QString());
    QCOMPARE(zell::ConnectionStatus(window), QString());
    QVERIFY(!window.statusBar()->isVisible());
  }

  void stopped_before_start_never_connects() {
    ScriptedConnect connect({});
    std::atomic<bool> connection{false};
    {
      zell::ConnectionTask task(connection, std::ref(connect), zell::AskToReconnectWith(w_.get()));
      task.Start();
    }
    QCOMPARE(connect.calls(), 0);
  }
};

QTEST_MAIN(ConnectionTaskTest)
#include "test_connection_task.moc"
