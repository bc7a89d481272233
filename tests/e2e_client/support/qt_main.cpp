// The main of every end-to-end client test program: a virtual X server of
// its own when ZELL_TEST_SCREEN names one ("1024x768x24"), a private session
// bus (so notifications and the settings portal are the test's own), then
// the QApplication, then the tests on this thread, which is the UI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/private_bus.h"
#include "support/virtual_display.h"

int main(int argc, char** argv) {
  // Declared first: the X server stops after the application has ended.
  std::unique_ptr<zelltest::VirtualDisplay> display;
  if (const char* screen = std::getenv("ZELL_TEST_SCREEN")) {
    auto started = zelltest::VirtualDisplay::Start(screen);
    if (!started) {
      std::fprintf(stderr, "could not start a virtual X server: %s\n", started.error().c_str());
      return 1;
    }
    display = std::move(*started);
    qputenv("DISPLAY", display->Name().c_str());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  // offscreen unless the test runs on an X server
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  testsupport::PrivateSessionBus bus;
  if (!bus.Ok()) {
    std::fprintf(stderr, "could not start a private session bus\n");
    return 1;
  }
  QApplication app(argc, argv);
  // The client's own category on: tests read its lines (ClientLogLines).
  QLoggingCategory::setFilterRules(QStringLiteral("zell.client.debug=true"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
