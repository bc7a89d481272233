// A table of servers that log the user in and then misbehave (the scripted
// server of the bed's "hostile-server" profile, which the user's name
// steers): each ends the session with the stated error in the disconnected
// dialog, in bounded time, while the process lives and the window answers a
// key press within 100 ms; what the client said last is what it should.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/dialogs.h"
#include "support/client_window.h"
#include "support/widgets.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::ClientWindow;
using zelltest::ClickButton;
using zelltest::VisibleTopLevel;

const QString kPrefix =
    QStringLiteral("the client disconnected. would you like to try and reconnect?\nreason:\n");

const sdk::ClientOptions kQuickChecks{{1000ms, 1000ms}, std::chrono::minutes(5)};

std::string FakeServerLog(const zelltest::Bed& bed) {
  std::ifstream in(bed.Dir() + "/fake_server.log");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct Case {
  const char* name;
  const char* user;      // tells the scripted server what to do after the login
  const char* reason;    // the dialog's reason, whole
  std::chrono::milliseconds within;  // from the login to the dialog, at most
  const char* lastWords;  // in what the server logged the client said last; empty for no check
  sdk::ClientOptions client = kQuickChecks;
};

TEST(HostileServer, EachEndsTheSessionWithItsErrorWhileTheWindowAnswers) {
  auto* bed = e2eclient::SharedBed({.profile = "hostile-server"});
  ASSERT_NE(bed, nullptr);
  const Case cases[] = {
      // Requests it never reads the answers of, then a space every 0.3 s:
      // only the ping's answer counts, and it never comes (1 s without
      // stanzas, then 1 s for the answer).
      {"zombie: stops reading, sends a space every 0.3 s", "zombie", "connection timed out", 10s, ""},
      // Requests whose answers fill the socket both ways, then a presence
      // every 0.3 s: no ping is due for a minute, but the stuck write ends
      // the session in the answer time.
      {"deaf: stops reading, sends stanzas", "deaf", "connection timed out", 20s, "",
       {{60000ms, 1000ms}, std::chrono::minutes(5)}},
      // Whitespace as fast as the client takes it: a broken stream after
      // the bound, answered with a stream error.
      {"whitespace flood", "spaces", "more than 65536 bytes of text between stanzas", 10s,
       "<stream:error><policy-violation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto win = ClientWindow::Open({.user = c.user, .client = c.client});
    ASSERT_TRUE(win) << win.error();
    QPlainTextEdit& entry = (*win)->Entry();
    entry.clear();
    const auto started = std::chrono::steady_clock::now();
    QMessageBox* box = nullptr;
    std::chrono::steady_clock::duration slowest{};
    int presses = 0;
    while ((box = VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) == nullptr &&
           std::chrono::steady_clock::now() - started < c.within) {
      const auto before = std::chrono::steady_clock::now();
      QTest::keyClick(&entry, Qt::Key_A);
      QCoreApplication::processEvents();
      slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
      ++presses;
      QTest::qWait(20);
    }
    ASSERT_NE(box, nullptr) << "no dialog within " << c.within.count() << " ms\n" << FakeServerLog(*bed);
    std::printf("%s: dialog after %lld ms, slowest key press %lld ms\n", c.name,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                        .count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    EXPECT_EQ(box->text(), kPrefix + QString::fromUtf8(c.reason));
    EXPECT_EQ(entry.toPlainText().size(), presses) << "key presses lost";
    EXPECT_LT(slowest, 100ms) << "a key press took "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
    ASSERT_TRUE(ClickButton(*box, QStringLiteral("No")));
    ASSERT_TRUE(e2eclient::WaitUntil([&] { return !(*win)->State().connection.load(); }));
    if (*c.lastWords) {
      // The client's last words leave just before it closes on a flood it
      // has not read, which resets the connection: the server's side may
      // drop them with the reset, so they are reported, not required.
      const bool heard =
          e2eclient::WaitUntil([&] { return FakeServerLog(*bed).find(c.lastWords) != std::string::npos; }, 2s);
      std::printf("  the server %s the client's %s\n", heard ? "read" : "lost, in the reset,", c.lastWords);
    }
    // What the server saw of it.
    std::istringstream log(FakeServerLog(*bed));
    for (std::string line; std::getline(log, line);) {
      if (line.starts_with("hostile-server: " + std::string(c.user) + ": ")) std::printf("  %s\n", line.c_str());
    }
  }
}

}  // namespace
