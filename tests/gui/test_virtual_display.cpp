// The tests' virtual X server: it takes none of the test's descriptors with
// it, stops by its pid, and ends when the test process that started it is
// killed without stopping it.
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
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
    QVERIFY((*display)->Name().starts_with(":"));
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

    (*display)->Stop();
    QCOMPARE((*display)->Pid(), -1);
    QVERIFY(!RunsXvfb(pid));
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
      pause();
      _exit(0);
    }
    close(report[1]);
    pid_t server = -1;
    const ssize_t n = read(report[0], &server, sizeof server);
    close(report[0]);
    kill(test, SIGKILL);
    int status = 0;
    waitpid(test, &status, 0);
    QCOMPARE(n, static_cast<ssize_t>(sizeof server));
    QVERIFY2(server > 0, "the child could not start a server");
    QVERIFY2(EndsWithin(server, 10s), "the server outlived the killed test");
  }
};

QTEST_APPLESS_MAIN(VirtualDisplayTest)
#include "test_virtual_display.moc"
