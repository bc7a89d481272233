// The error window that start-up shows when zell.json cannot be used. The
// whole start-up runs here, in a temporary working directory; a routine
// hooked into the application's construction answers the dialog and closes
// the window from inside the event loop.
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/app.h"
#include "support/temp_workdir.h"
#include "support/utf8.h"
#include "support/widgets.h"

using zelltest::ButtonLabels;
using zelltest::ClickButton;
using zelltest::VisibleTopLevel;

namespace {

using zelltest::U;

// What the event loop showed, seen from inside it.
struct Seen {
  QString windowTitle;
  QSize windowSize;
  // Counts visible top-level widgets, the dialog included.
  int topLevelWindows = 0;
  QString dialogName, dialogTitle, dialogText;
  QStringList buttons;
  bool windowOpenAfterOk = false;
};

// Global because the hook is a plain function pointer and can carry no state of its own.
Seen seen;
bool hookArmed = false;

// Waits for the dialog, records it, answers "OK", then closes the window.
void InspectAndClose() {
  // Parented to the application, so it goes away with the one this row created.
  auto* timer = new QTimer(qApp);
  auto deadline = std::make_shared<QDeadlineTimer>(10000);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline] {
    QMessageBox* box = nullptr;
    for (const char* name : {"informationDialog", "errorDialog"}) {
      if (!box) box = VisibleTopLevel<QMessageBox>(name);
    }
    auto* w = VisibleTopLevel<QMainWindow>("w");
    // Polls again until both the dialog and the window are up, or ten seconds have passed.
    if ((!box || !w) && !deadline->hasExpired()) return;
    // Stopped first, because processEvents() below could otherwise fire the timer and enter this
    // lambda again.
    timer->stop();
    if (box && w) {
      seen.windowTitle = w->windowTitle();
      seen.windowSize = w->size();
      for (QWidget* t : QApplication::topLevelWidgets()) seen.topLevelWindows += t->isVisible() ? 1 : 0;
      seen.dialogName = box->objectName();
      seen.dialogTitle = box->windowTitle();
      seen.dialogText = box->text();
      seen.buttons = ButtonLabels(*box);
      ClickButton(*box, U("OK"));
      // Lets the effects of the click run, so that the visibility read next is the state after the
      // answer.
      QCoreApplication::processEvents();
      seen.windowOpenAfterOk = w->isVisible();
      // By Qt's default, closing the last visible window ends the event loop, which lets
      // RunApplication return.
      w->close();
    } else {
      QCoreApplication::exit(99);  // nothing shown in time
    }
  });
  timer->start(10);
}

void OnApplicationCreated() {
  // The routine runs during the application's construction, before any window exists; the zero
  // timer defers the inspection to the event loop.
  if (hookArmed) QTimer::singleShot(0, InspectAndClose);
}

}  // namespace

class ErrorWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    // Registered once: Qt runs the routine again for the new application that each data row
    // creates.
    qAddPreRoutine(OnApplicationCreated);
    hookArmed = true;
  }

  void shows_error_window_data() {
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // An empty optional writes no file at all, unlike the next row, whose file exists with zero
    // bytes.
    QTest::newRow("missing")
        << std::optional<QByteArray>() << U("informationDialog") << U("Error")
        << U("Please make sure there is a file named zell.json in the same directory you are "
             "running this executable...\nopen ./zell.json: no such file or directory");
    QTest::newRow("empty") << std::optional<QByteArray>(QByteArray()) << U("errorDialog") << U("Error")
                           << U("Unexpected end of JSON input");
    QTest::newRow("wrong type")
        << std::optional<QByteArray>(QByteArray(R"({"User":1})")) << U("errorDialog") << U("Error")
        << U("Cannot decode number for key \"User\" into field User: expected a string");
    // 4 << 20 is 4194304 bytes, over the 1048576 limit. The content is no valid JSON either, yet
    // the size is what must be reported.
    QTest::newRow("huge") << std::optional<QByteArray>(QByteArray(4 << 20, '{')) << U("errorDialog")
                          << U("Error")
                          << U("The file is larger than 1048576 bytes, too large for a configuration");
  }
  void shows_error_window() {
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(QString, dialog);
    QFETCH(QString, title);
    QFETCH(QString, text);
    zelltest::TempWorkDir dir;
    if (file) dir.Write(U("zell.json"), *file);
    // topLevelWindows is added to, so without the reset a second row would count 4 instead of 2.
    seen = {};

    char name[] = "zell";
    char* argv[] = {name, nullptr};
    const int status = zell::RunApplication(1, argv);

    QCOMPARE(status, 0);
    QCOMPARE(seen.windowTitle, U("Error"));
    QCOMPARE(seen.windowSize, QSize(500, 500));
    QCOMPARE(seen.topLevelWindows, 2);  // the window and its dialog, no main window
    QCOMPARE(seen.dialogName, dialog);
    QCOMPARE(seen.dialogTitle, title);
    QCOMPARE(seen.dialogText, text);
    QCOMPARE(seen.buttons, QStringList{U("OK")});
    QVERIFY(seen.windowOpenAfterOk);
  }
};

// No application may exist beforehand, since RunApplication creates its own and Qt allows one at a
// time.
QTEST_APPLESS_MAIN(ErrorWindowTest)
#include "test_error_window.moc"
