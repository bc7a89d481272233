// A dead connection is noticed, against the real server: a frozen server
// (SIGSTOP, its sockets still open) ends the session through the ping check
// with "connection timed out" and the disconnected dialog; a server killed
// and started again, cycle after cycle, brings the dialog each time and both
// configured rooms joined again after "Yes", with the process's threads,
// open files and memory flat. Liveness intervals are shortened for the test.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "support/client_window.h"
#include "support/widgets.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::ClientWindow;
using e2eclient::WaitUntil;
using sdk::Occupancy;
using zelltest::ClickButton;
using zelltest::VisibleTopLevel;

const QString kPrefix =
    QStringLiteral("the client disconnected. would you like to try and reconnect?\nreason:\n");

const sdk::ClientOptions kQuickChecks{{1000ms, 1000ms}, std::chrono::minutes(5)};

bool AllJoined(ClientWindow& win, const std::vector<std::string>& rooms) {
  return std::all_of(rooms.begin(), rooms.end(), [&](const std::string& room) {
    auto tab = win.Tab(room);
    return tab && tab->State.occupancy == Occupancy::Joined;
  });
}

// What the process holds, from /proc. Qt's global thread pool starts and
// retires workers ("Thread (pooled)", each with the eventfd of its event
// dispatcher) on its own schedule: they are left out of both counts.
struct Held {
  long threads = 0, files = 0, rssKiB = 0;
};

Held Now() {
  Held h;
  namespace fs = std::filesystem;
  long pooled = 0;
  for (auto it = fs::directory_iterator("/proc/self/task"); it != fs::directory_iterator(); ++it) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "Thread (pooled)") {
      ++pooled;
    } else {
      ++h.threads;
    }
  }
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++h.files;
  h.files -= pooled;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) h.rssKiB = std::stol(line.substr(6));
  }
  return h;
}

// Thaws a frozen server whatever the test's outcome.
struct Frozen {
  zelltest::Bed& bed;
  ~Frozen() { (void)bed.ThawServer(); }
};

TEST(DeadConnection, FrozenServerEndsTheSessionWithinThePingIntervals) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("frozen");
  auto win = ClientWindow::Open({.rooms = {room}, .client = kQuickChecks});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return AllJoined(**win, {room}); }));

  ASSERT_TRUE(bed->FreezeServer());
  Frozen thaw{*bed};
  const auto frozenAt = std::chrono::steady_clock::now();
  // Silence (1 s), then the ping's 1 s; some slack for a loaded machine.
  QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 10s);
  ASSERT_NE(box, nullptr) << "no dialog while the server is frozen";
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - frozenAt);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("disconnected"));
  EXPECT_EQ(box->text(), kPrefix + QStringLiteral("connection timed out"));
  EXPECT_GE(after, 1000ms);  // at least the answer's time after the last arrival
  std::printf("frozen server: dialog after %lld ms (ping after 1000 ms of silence, 1000 ms for the answer)\n",
              static_cast<long long>(after.count()));
  EXPECT_EQ((*win)->Tab(room)->State.occupancy, Occupancy::Left);
  ASSERT_TRUE(ClickButton(*box, QStringLiteral("No")));
  ASSERT_TRUE(WaitUntil([&] { return !(*win)->State().connection.load(); }));
}

// Kills the server, so it comes last in this program.
TEST(DeadConnection, KilledAndRestartedServerCycleAfterCycle) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::vector<std::string> rooms = {e2eclient::FreshRoom("cycle-a"), e2eclient::FreshRoom("cycle-b")};
  auto win = ClientWindow::Open({.rooms = rooms, .client = kQuickChecks});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return AllJoined(**win, rooms); }));

  constexpr int kCycles = 20;
  std::vector<Held> held;
  std::vector<long long> rejoinMs;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_TRUE(bed->KillServer());
    QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 20s);
    ASSERT_NE(box, nullptr) << "no dialog after the kill";
    EXPECT_TRUE(box->text().startsWith(kPrefix)) << box->text().toStdString();
    ASSERT_TRUE(WaitUntil([&] {
      return std::none_of(rooms.begin(), rooms.end(),
                          [&](const std::string& r) { return (*win)->Tab(r)->State.occupancy == Occupancy::Joined; });
    }));
    // Back on its data, as a crashed server comes back.
    ASSERT_TRUE(bed->RestartServer());
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(ClickButton(*box, QStringLiteral("Yes")));
    ASSERT_TRUE(WaitUntil([&] { return AllJoined(**win, rooms); }, 30s)) << "rooms not joined again";
    rejoinMs.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted).count());
    // The tasks of the ended session end a moment after it, their sockets
    // with them. Until the third cycle's figures are taken they get a fixed
    // moment; later cycles wait until the process holds no more than after
    // the first (a leak never settles, and shows after the 3 s).
    if (held.size() < 3) QTest::qWait(300);
    if (!held.empty()) {
      WaitUntil([&] {
        const Held h = Now();
        return h.threads <= held.front().threads && h.files <= held.front().files;
      }, 3s);
    }
    held.push_back(Now());
  }
  // Flat: the last cycles hold what the early ones held; each figure is the
  // least of the last five cycles against the third cycle's.
  const Held early = held[2];
  Held late = held.back();
  for (std::size_t i = held.size() - 5; i < held.size(); ++i) {
    late.threads = std::min(late.threads, held[i].threads);
    late.files = std::min(late.files, held[i].files);
    late.rssKiB = std::min(late.rssKiB, held[i].rssKiB);
  }
  EXPECT_LE(late.threads, early.threads + 2);
  EXPECT_LE(late.files, early.files + 2);
  EXPECT_LE(late.rssKiB, early.rssKiB + 16 * 1024);
  std::sort(rejoinMs.begin(), rejoinMs.end());
  std::printf("%d cycles: threads %ld -> %ld, open files %ld -> %ld, RSS %ld -> %ld KiB; "
              "restart to both rooms joined: median %lld ms, max %lld ms\n",
              kCycles, early.threads, late.threads, early.files, late.files, early.rssKiB, late.rssKiB,
              rejoinMs[rejoinMs.size() / 2], rejoinMs.back());
}

}  // namespace
