// The connection task with a scripted Connect: orderly ends reconnect at
// once, errors ask through the "disconnected" dialog, "Yes" tries again and
// "No" stops connecting for good.
#include <QTest>
#include <QTimer>
#include <atomic>
#include <deque>
#include <mutex>

#include "app/connection_task.h"
#include "app/dialogs.h"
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

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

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
    zell::ConnectionTask task(connection, std::ref(connect), zell::AskToReconnectWith(w_.get()));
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
