// The client against the real server of the test bed (in a private network
// namespace): an orderly end of the stream is followed by a new connection
// at once and no dialog; and a real window under Xvfb that connects, joins
// its rooms and is pictured (artifacts/connected-main-window.png), with the
// time from process start to the window and to the last room joined.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <atomic>

#include "connection_task.h"
#include "sdk/client.h"
#include "support/netns_bed.h"
#include "support/temp_workdir.h"

#define REQUIRE_BED()                                                                      \
  do {                                                                                     \
    if (zelltest::CurrentBed().dir.isEmpty()) QSKIP("needs root and Prosody for the bed"); \
  } while (false)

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
        });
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

  void connected_window_under_xvfb() {
    REQUIRE_BED();
    for (const char* tool : {"xvfb-run", "xwininfo", "import"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        QSKIP("needs xvfb-run, xwininfo and import");
    }
    zelltest::TempWorkDir dir;
    dir.Write(QStringLiteral("zell.json"), R"({"User":"user2@example.test","Password":"secret-user2",
        "DisplayName":"bob","Mucs":["lounge@conference.example.test","dev@conference.example.test"]})");
    const QString artifacts = QStringLiteral(ZELL_BINARY_DIR "/artifacts");
    QVERIFY(QDir().mkpath(artifacts));
    const QString picture = artifacts + QStringLiteral("/connected-main-window.png");
    QFile::remove(picture);

    QProcess run;
    run.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
               QStringLiteral(ZELL_SOURCE_DIR "/tests/gui/support/screenshot.sh"),
               QStringLiteral(ZELL_BINARY_DIR "/client/zell"), picture, QStringLiteral("joined muc 2/2")});
    QVERIFY(run.waitForStarted());
    QVERIFY(run.waitForFinished(60000));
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
