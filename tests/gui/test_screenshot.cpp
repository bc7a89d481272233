// A real window under Xvfb: the main window is shown and a picture of it
// is kept in the build's artifacts folder (main-window.png). The client
// dials a silent local server, so the window shows no dialog while the
// picture is taken. Also prints the time from process start to the window
// being mapped.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "support/loopback.h"
#include "support/temp_workdir.h"

class ScreenshotTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void main_window_under_xvfb() {
    for (const char* tool : {"xvfb-run", "xwininfo", "import"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        QSKIP("needs xvfb-run, xwininfo and import");
    }
    const QString host = QStringLiteral("127.0.0.6");
    if (!zelltest::NothingListensOn(host)) QSKIP("something listens on the test address");
    QTcpServer server;
    QVERIFY2(server.listen(QHostAddress(host), 5222), qPrintable(server.errorString()));
    std::vector<QTcpSocket*> held;
    connect(&server, &QTcpServer::newConnection, [&] {
      while (QTcpSocket* s = server.nextPendingConnection()) held.push_back(s);
    });

    zelltest::TempWorkDir dir;
    dir.Write(QStringLiteral("zell.json"),
              R"({"User":"u@127.0.0.6","Password":"pw","DisplayName":"me",
                  "Mucs":["lounge@conference.127.0.0.6","dev@conference.127.0.0.6"]})");
    const QString artifacts = QStringLiteral(ZELL_BINARY_DIR "/artifacts");
    QVERIFY(QDir().mkpath(artifacts));
    const QString picture = artifacts + QStringLiteral("/main-window.png");
    QFile::remove(picture);

    QProcess run;
    run.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
               QStringLiteral(ZELL_SOURCE_DIR "/tests/gui/support/screenshot.sh"),
               QStringLiteral(ZELL_BINARY_DIR "/client/zell"), picture});
    QVERIFY(run.waitForStarted());
    // The test's own event loop serves the silent server meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::NotRunning, 60000);
    const QByteArray out = run.readAllStandardOutput();
    QVERIFY2(run.exitCode() == 0, (out + run.readAllStandardError()).constData());
    qInfo("%s", out.trimmed().constData());

    QImage image(picture);
    QVERIFY2(!image.isNull(), "no picture was saved");
    QCOMPARE(image.size(), QSize(500, 500));
  }
};

QTEST_GUILESS_MAIN(ScreenshotTest)
#include "test_screenshot.moc"
