// The client against the real server of the test bed (in a private network
// namespace): an orderly end of the stream is followed by a new connection
// at once and no dialog; and a real window under Xvfb that connects, joins
// its rooms and is pictured (artifacts/connected-main-window.png), with the
// time from process start to the window and to the last room joined.
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "app/connection_task.h"
#include "app/dialogs.h"
#include "sdk/client.h"
#include "support/netns_bed.h"
#include "support/pictured_run.h"
#include "support/temp_workdir.h"
#include "support/widgets.h"

#define REQUIRE_BED()                                                                      \
  do {                                                                                     \
    if (zelltest::CurrentBed().dir.isEmpty()) QSKIP("needs root and Prosody for the bed"); \
  } while (false)

namespace {

// Ends a connection task: no further attempt. Its thread is joined on a
// thread of its own while this one, the UI thread, answers "No" to a dialog
// and closes a served stream, until the join returns.
void StopTask(std::atomic<bool>& connection, sdk::XmppClient& client, std::unique_ptr<zell::ConnectionTask>& task) {
  connection.store(false);
  std::atomic<bool> joined{false};
  std::jthread joiner([&] {
    task.reset();
    joined.store(true);
  });
  while (!joined.load()) {
    if (auto* box = zelltest::VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) {
      zelltest::ClickButton(*box, QStringLiteral("No"));
    }
    if (auto session = client.Session.load()) session->Close();
    QTest::qWait(20);
  }
}

}  // namespace

class WithServerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void orderly_end_reconnects_without_dialog() {
    REQUIRE_BED();
    sdk::LoginInfo login;
    login.User = "user1@example.test";
    login.Password = "secret-user1";
    login.DisplayName = "alice";
    auto client = sdk::CreateClient(login, {}, {}, {}, {}, {});
    QVERIFY(client.has_value());
    sdk::XmppClient& c = **client;

    std::atomic<bool> connection{true};
    std::atomic<int> attempts{0};
    std::atomic<int> asks{0};
    std::string lastError;
    zell::ConnectionTask task(
        connection,
        [&] {
          ++attempts;
          return c.Connect();
        },
        [&](const xmpp::Error& error, std::function<void(bool)> answer) {
          lastError = error.text();
          ++asks;
          answer(false);
        },
        // The session ended at once is a short one: a short pause before
        // the next attempt.
        zell::ReconnectPacing{.firstDelay = std::chrono::milliseconds(50)});
    task.Start();

    QTRY_VERIFY_WITH_TIMEOUT(c.Session.load() != nullptr, 20000);
    const auto first = c.Session.load();
    QVERIFY(zelltest::BedShell("c2s:close('user1@example.test')"));
    QTRY_VERIFY_WITH_TIMEOUT(c.Session.load() != nullptr && c.Session.load() != first, 20000);
    QCOMPARE(attempts.load(), 2);
    QVERIFY2(asks.load() == 0, lastError.c_str());

    // Let the task end: no further attempt, then end the served stream.
    connection.store(false);
    c.Session.load()->Close();
  }

  // Garbage instead of a stream, with or without TLS first, and a server
  // killed mid-stream: Connect fails, the dialog asks, the UI keeps
  // running; "No" ends the task.
  void misbehaving_server_asks_to_reconnect_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("killWhenConnected");
    QTest::newRow("garbage") << QStringLiteral("garbage") << false;
    QTest::newRow("garbage after TLS") << QStringLiteral("garbage-tls") << false;
    QTest::newRow("server killed mid-stream") << QStringLiteral("default") << true;
    // Its text reaches the dialog without the override that would draw
    // "gnp.exe" as "exe.png".
    QTest::newRow("stream error with a direction override") << QStringLiteral("bidi-stream-error") << false;
  }
  void misbehaving_server_asks_to_reconnect() {
    REQUIRE_BED();
    QFETCH(QString, profile);
    QFETCH(bool, killWhenConnected);
    QVERIFY(zelltest::RestartBed(profile.toStdString()));
    auto restoreBed = qScopeGuard([] { zelltest::RestartBed("default"); });

    sdk::LoginInfo login;
    login.User = "user3@example.test";
    login.Password = "secret-user3";
    login.DisplayName = "carol";
    auto client = sdk::CreateClient(login, {}, {}, {}, {}, {});
    QVERIFY(client.has_value());
    sdk::XmppClient& c = **client;

    QWidget w;
    w.show();
    std::atomic<bool> connection{true};
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    auto task = std::make_unique<zell::ConnectionTask>(
        connection, [&] { return c.Connect(); }, zell::AskToReconnectWith(&w));
    // However the test ends, the task must end before it is joined.
    auto stopTask = qScopeGuard([&] { StopTask(connection, c, task); });
    task->Start();
    if (killWhenConnected) {
      QTRY_VERIFY_WITH_TIMEOUT(c.Session.load() != nullptr, 20000);
      QVERIFY(zelltest::KillBedServer());
    }
    QMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (box = zelltest::VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) != nullptr, 40000);
    QVERIFY(ticks > 0);  // the UI thread ran while Connect failed
    QVERIFY2(box->text().startsWith(
                 QStringLiteral("the client disconnected. would you like to try and reconnect?\nreason:\n")),
             qPrintable(box->text()));
    qInfo("%s", qPrintable(box->text().section(QLatin1Char('\n'), 2)));
    QVERIFY2(!box->text().contains(QChar(0x202e)), qPrintable(box->text()));
    QVERIFY(zelltest::ClickButton(*box, QStringLiteral("No")));
    QTRY_VERIFY(!connection.load());
  }

  void connected_window_under_xvfb() {
    REQUIRE_BED();
    if (!zelltest::HasPictureTools()) QSKIP("needs Xvfb, xwininfo and import");
    zelltest::TempWorkDir dir;
    dir.Write(QStringLiteral("zell.json"), R"({"User":"user2@example.test","Password":"secret-user2",
        "DisplayName":"bob","Mucs":["lounge@conference.example.test","dev@conference.example.test"]})");
    const QString picture = zelltest::FreshArtifact(QStringLiteral("connected-main-window.png"));
    QVERIFY(!picture.isEmpty());

    auto display = zelltest::VirtualDisplay::Start("800x600x24");
    QVERIFY2(display, display ? "" : display.error().c_str());
    QProcess run;
    zelltest::StartPictured(run, **display, dir.path(), picture, QStringLiteral("joined muc 2/2"));
    QVERIFY(run.waitForStarted());
    if (!run.waitForFinished(60000)) QFAIL(zelltest::PicturedRunOutput(run, dir.path()).constData());
    const QByteArray out = run.readAllStandardOutput();
    QVERIFY2(run.exitCode() == 0, (out + run.readAllStandardError()).constData());
    qInfo("%s", out.trimmed().constData());
    QVERIFY(out.contains("joined muc 2/2 after"));
    QImage image(picture);
    QVERIFY2(!image.isNull(), "no picture was saved");
    QCOMPARE(image.size(), QSize(500, 500));
  }
};

int main(int argc, char** argv) {
  return zelltest::RunWithBed(argc, argv, [&] {
    QApplication app(argc, argv);
    WithServerTest test;
    return QTest::qExec(&test, argc, argv);
  });
}

#include "test_with_server.moc"
