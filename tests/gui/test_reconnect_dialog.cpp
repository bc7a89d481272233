// The disconnected dialog with the real client when no server can be
// reached: the reason is the library's stage 1 error, "Yes" tries again
// and asks again, "No" stops for the run.
#include <QTest>

#include "app/connection_task.h"
#include "app/dialogs.h"
#include "sdk/client.h"
#include "support/loopback.h"
#include "support/utf8.h"
#include "support/widgets.h"

using zelltest::ClickButton;
using zelltest::VisibleTopLevel;

namespace {
using zelltest::U;
const QString kPrefix = U("the client disconnected. would you like to try and reconnect?\nreason:\n");
}  // namespace

class ReconnectDialogTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void unreachable_server() {
    const QString host = zelltest::FreeLoopbackHost();
    QVERIFY2(!host.isEmpty(), "no free loopback address");
    sdk::LoginInfo login;
    login.User = "u@" + host.toStdString();
    login.Password = "pw";
    login.DisplayName = "me";
    auto client = sdk::CreateClient(login, {}, {}, {}, {}, {});
    QVERIFY2(client.has_value(), client ? "" : client.error().text().c_str());

    // The window is declared before the task, as are the counters, so the task is destroyed first
    // and does not outlive what it was given by reference or pointer.
    QWidget w;
    w.show();
    std::atomic<bool> connection{true};
    std::atomic<int> attempts{0};
    zell::ConnectionTask task(
        connection,
        [&] {
          // Counted before Connect, so a failed attempt is included and the count is already right
          // when its dialog appears.
          ++attempts;
          return (*client)->Connect();
        },
        zell::AskToReconnectWith(&w));
    task.Start();

    // Round 1 expects one attempt and answers "Yes"; round 2 expects two and answers "No".
    for (int round = 1; round <= 2; ++round) {
      QMessageBox* box = nullptr;
      // The pointer is assigned inside the polled condition, so the box that ended the wait is the
      // one examined below.
      QTRY_VERIFY_WITH_TIMEOUT((box = VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) != nullptr,
                               30000);
      QCOMPARE(attempts.load(), round);
      QCOMPARE(box->windowTitle(), U("disconnected"));
      QVERIFY2(box->text().startsWith(kPrefix + U("Could not connect stage 1 - ")), qPrintable(box->text()));
      QVERIFY(ClickButton(*box, round == 1 ? U("Yes") : U("No")));
      // The old dialog must be gone first, or round 2 could pick it up and compare one attempt
      // with two.
      QTRY_VERIFY(VisibleTopLevel(zell::kConfirmationDialog) == nullptr);
    }
    QTRY_VERIFY(!connection.load());
    // Leaves time for an unwanted third attempt to start and be counted.
    QTest::qWait(100);
    QCOMPARE(attempts.load(), 2);
    QVERIFY(w.isVisible());  // the window stays usable
  }
};

QTEST_MAIN(ReconnectDialogTest)
#include "test_reconnect_dialog.moc"
