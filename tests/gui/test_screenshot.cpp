// A real window under Xvfb: the main window is shown and a picture of it
// is kept in the build's artifacts folder (main-window.png). The client
// dials a silent local server, so the window shows no dialog while the
// picture is taken. Also prints the time from process start to the window
// being mapped.
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "support/loopback.h"
#include "support/pictured_run.h"
#include "support/temp_workdir.h"

class ScreenshotTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void main_window_under_xvfb() {
    if (!zelltest::HasPictureTools()) QSKIP("needs Xvfb, xwininfo and import");
    const QString host = zelltest::FreeLoopbackHost();
    QVERIFY2(!host.isEmpty(), "no free loopback address");
    QTcpServer server;
    QVERIFY2(server.listen(QHostAddress(host), 5222), qPrintable(server.errorString()));
    std::vector<QTcpSocket*> held;
    connect(&server, &QTcpServer::newConnection, [&] {
      while (QTcpSocket* s = server.nextPendingConnection()) held.push_back(s);
    });

    zelltest::TempWorkDir dir;
    const QByteArray domain = host.toLatin1();
    dir.Write(QStringLiteral("zell.json"), R"({"User":"u@)" + domain + R"(","Password":"pw","DisplayName":"me",
                  "Mucs":["lounge@conference.)" + domain + R"(","dev@conference.)" + domain + R"("]})");
    const QString picture = zelltest::FreshArtifact(QStringLiteral("main-window.png"));
    QVERIFY(!picture.isEmpty());

    auto display = zelltest::VirtualDisplay::Start("800x600x24");
    QVERIFY2(display, display ? "" : display.error().c_str());
    QProcess run;
    zelltest::StartPictured(run, **display, dir.path(), picture);
    QVERIFY(run.waitForStarted());
    // The test's own event loop serves the silent server meanwhile.
    QDeadlineTimer deadline(60000);
    while (run.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(20);
    if (run.state() != QProcess::NotRunning) QFAIL(zelltest::PicturedRunOutput(run, dir.path()).constData());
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
