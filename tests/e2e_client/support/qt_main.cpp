// The main of every end-to-end client test program: a private session bus
// (so notifications and the settings portal are the test's own), then the
// QApplication, then the tests on this thread, which is the UI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "support/private_bus.h"

int main(int argc, char** argv) {
  // offscreen unless the test is registered to run on a real X server
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  testsupport::PrivateSessionBus bus;
  if (!bus.Ok()) {
    std::fprintf(stderr, "could not start a private session bus\n");
    return 1;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
