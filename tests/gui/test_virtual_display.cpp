// The tests' virtual X server: servers started side by side get their own
// displays, each reserved by its lock file; a server takes none of the
// test's descriptors with it, stops by its pid with its lock file gone, and
// ends when the test process that started it is killed without stopping it.
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// True while `pid` runs as Xvfb (a reaped or reused pid does not count).
bool RunsXvfb(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos || line.find("(Xvfb)") == std::string::npos) return false;
  return line.size() > close + 2 && line[close + 2] != 'Z';
}

std::string LockFile(const std::string& display) { return "/tmp/.X" + display.substr(1) + "-lock"; }

bool EndsWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (RunsXvfb(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace

class VirtualDisplayTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() {
    if (!zelltest::HasVirtualDisplay()) QSKIP("needs Xvfb");
  }

  void takes_no_descriptor_and_stops_by_its_pid() {
    // A descriptor the test inherits or leaves open without close-on-exec,
    // like a lock held across the test run.
    const std::string marker = fs::temp_directory_path() / ("zell-held-" + std::to_string(getpid()));
    const int held = open(marker.c_str(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(held >= 0);
    auto display = zelltest::VirtualDisplay::Start("640x480x24");
    QVERIFY2(display, display ? "" : display.error().c_str());
    const pid_t pid = (*display)->Pid();
    QVERIFY(RunsXvfb(pid));
    QVERIFY(fs::exists(LockFile((*display)->Name())));
    int files = 0;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(fd.path(), ec);
      QVERIFY2(target.string() != marker, "the server holds the test's descriptor");
      ++files;
    }
    QVERIFY(files >= 3);
    close(held);
    fs::remove(marker);

    const std::string lock = LockFile((*display)->Name());
    (*display)->Stop();
    QCOMPARE((*display)->Pid(), -1);
    QVERIFY(!RunsXvfb(pid));
    QVERIFY(!fs::exists(lock));
  }

  // One display each, however many start at once (also in other network
  // namespaces, where abstract sockets do not meet).
  void side_by_side_servers_get_their_own_displays() {
    std::vector<std::unique_ptr<zelltest::VirtualDisplay>> displays;
    std::set<std::string> names;
    for (int i = 0; i < 4; ++i) {
      auto display = zelltest::VirtualDisplay::Start("640x480x24");
      QVERIFY2(display, display ? "" : display.error().c_str());
      names.insert((*display)->Name());
      displays.push_back(std::move(*display));
    }
    QCOMPARE(names.size(), displays.size());
  }

  void ends_with_a_killed_test() {
    int report[2];
    QVERIFY(pipe2(report, O_CLOEXEC) == 0);
    // A test process that starts a server and is killed before it stops it.
    const pid_t test = fork();
    QVERIFY(test >= 0);
    if (test == 0) {
      close(report[0]);
      auto display = zelltest::VirtualDisplay::Start("640x480x24");
      const pid_t server = display ? (*display)->Pid() : -1;
      if (write(report[1], &server, sizeof server) != static_cast<ssize_t>(sizeof server)) _exit(1);
      const std::string name = display ? (*display)->Name() : std::string();
      if (write(report[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) _exit(1);
      pause();
      _exit(0);
    }
    close(report[1]);
    pid_t server = -1;
    const ssize_t n = read(report[0], &server, sizeof server);
    char name[32] = {};
    const ssize_t named = server > 0 ? read(report[0], name, sizeof name - 1) : 0;
    close(report[0]);
    kill(test, SIGKILL);
    int status = 0;
    waitpid(test, &status, 0);
    QCOMPARE(n, static_cast<ssize_t>(sizeof server));
    QVERIFY2(server > 0, "the child could not start a server");
    QVERIFY2(EndsWithin(server, 10s), "the server outlived the killed test");
    // The killed test could not remove its display's lock file; it names a
    // pid that is gone.
    if (named > 0) fs::remove(LockFile(name));
  }
};

QTEST_APPLESS_MAIN(VirtualDisplayTest)
#include "test_virtual_display.moc"
