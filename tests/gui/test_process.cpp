// The program as a process: its exit status and its fatal line, and that
// closing the window ends the process at once, also while Connect is
// blocked on a server that never answers or while the disconnected dialog
// is open. The last ones run start-up in a child copy of this program
// ("--run-zell"), which closes its own window from inside the event loop:
// through "Quit", or on a virtual X server as the window manager's close
// button does.
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/app.h"
#include "support/loopback.h"
#include "support/temp_workdir.h"
#include "support/utf8.h"
#include "support/virtual_display.h"
#include "support/widgets.h"
#include "support/window_manager.h"

namespace {

using zelltest::U;

const QString kZell = QStringLiteral(ZELL_BINARY_DIR "/client/zell");
constexpr const char* kQuitFile = "quit-now";
constexpr const char* kRunZell = "--run-zell";
constexpr const char* kRunZellOnX11 = "--run-zell-x11";
constexpr const char* kPassword = "pw-never-printed-4711";

// In the child: once the disconnected dialog is up or the parent has
// written kQuitFile, choose "Quit" from the menu, or close the window as a
// window manager does (once: a close that is ignored stays ignored).
void QuitWhenTold(bool asWindowManager) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, asWindowManager] {
    auto* w = zelltest::VisibleTopLevel<QMainWindow>("w");
    if (w == nullptr) return;
    if (zelltest::VisibleTopLevel("confirmationDialog") || QFile::exists(QString::fromLatin1(kQuitFile))) {
      if (!asWindowManager) {
        w->findChild<QAction*>(QStringLiteral("quit"))->trigger();
        return;
      }
      timer->stop();
      if (!zelltest::SendWindowManagerClose(*w)) std::fprintf(stderr, "could not send the close\n");
    }
  });
  timer->start(10);
}

QByteArray ConfigFor(const char* host) {
  return QByteArray(R"({"User":"u@)") + host + R"(","Password":")" + kPassword +
         R"(","DisplayName":"me","Mucs":["room@conference.)" + host + R"("]})";
}

}  // namespace

class ProcessTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // No window (there is no display to show one on), one logger line.
  void invalid_user_exits_with_1() {
    zelltest::TempWorkDir dir;
    dir.Write(U("zell.json"), QByteArray(R"({"User":"@example.org","Password":")") + kPassword + "\"}");
    QProcess zell;
    zell.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(U("DISPLAY"));
    env.remove(U("WAYLAND_DISPLAY"));
    env.insert(U("QT_QPA_PLATFORM"), U("xcb"));
    zell.setProcessEnvironment(env);
    zell.start(kZell, {});
    QVERIFY2(zell.waitForFinished(30000), qPrintable(zell.errorString()));
    QCOMPARE(zell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zell.exitCode(), 1);
    const QString err = QString::fromUtf8(zell.readAllStandardError());
    static const QRegularExpression line(
        U("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Could not create client - "
          "Could not parse user JID from `@example.org - [^\\n]+\\n$"));
    QVERIFY2(line.match(err).hasMatch(), qPrintable(err));
    QCOMPARE(zell.readAllStandardOutput(), QByteArray());
  }

  void closing_the_window_ends_the_process_data() {
    QTest::addColumn<bool>("stallingServer");
    QTest::addColumn<bool>("windowManagerClose");
    QTest::newRow("while Connect waits on a silent server") << true << false;
    QTest::newRow("while the disconnected dialog is open") << false << false;
    QTest::newRow("by the window manager while Connect waits") << true << true;
    QTest::newRow("by the window manager while the disconnected dialog is open") << false << true;
  }
  void closing_the_window_ends_the_process() {
    QFETCH(bool, stallingServer);
    QFETCH(bool, windowManagerClose);
    const QString host = zelltest::FreeLoopbackHost();
    QVERIFY2(!host.isEmpty(), "no free loopback address");
    if (windowManagerClose && !zelltest::HasVirtualDisplay()) QSKIP("needs Xvfb");
    zelltest::TempWorkDir dir;
    dir.Write(U("zell.json"), ConfigFor(host.toLatin1().constData()));

    QTcpServer server;
    std::vector<QTcpSocket*> held;  // accepted and never answered
    if (stallingServer) {
      QVERIFY2(server.listen(QHostAddress(host), 5222), qPrintable(server.errorString()));
      connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) held.push_back(s);
      });
    }

    // Declared before the child, so that the child has ended before the
    // display stops.
    std::unique_ptr<zelltest::VirtualDisplay> display;
    QProcess child;
    child.setWorkingDirectory(dir.path());
    if (windowManagerClose) {
      auto started = zelltest::VirtualDisplay::Start("800x600x24");
      QVERIFY2(started, started ? "" : started.error().c_str());
      display = std::move(*started);
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(U("DISPLAY"), QString::fromStdString(display->Name()));
      env.remove(U("WAYLAND_DISPLAY"));
      child.setProcessEnvironment(env);
      child.start(QCoreApplication::applicationFilePath(), {U(kRunZellOnX11)});
    } else {
      child.start(QCoreApplication::applicationFilePath(), {U(kRunZell)});
    }
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    if (stallingServer) {
      QTRY_VERIFY_WITH_TIMEOUT(!held.empty(), 20000);
      QTest::qWait(200);  // the child is inside Connect, reading the stream header
      QVERIFY(child.state() == QProcess::Running);
      dir.Write(QString::fromLatin1(kQuitFile), "");
    }
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    QVERIFY2(child.waitForFinished(20000), "the process did not end after its window was closed");
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, output.constData());
    if (stallingServer) QVERIFY2(sinceQuit.elapsed() < 5000, "ending waited for the connection");
    QVERIFY(!output.contains(kPassword));
  }
};

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kRunZell) == 0) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qAddPreRoutine([] { QTimer::singleShot(0, [] { QuitWhenTold(false); }); });
    return zell::RunApplication(1, argv);
  }
  if (argc > 1 && std::strcmp(argv[1], kRunZellOnX11) == 0) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qAddPreRoutine([] { QTimer::singleShot(0, [] { QuitWhenTold(true); }); });
    return zell::RunApplication(1, argv);
  }
  QCoreApplication app(argc, argv);
  ProcessTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_process.moc"
