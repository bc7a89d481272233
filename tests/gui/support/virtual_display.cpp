#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace zelltest {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptor the server writes its display number to.
constexpr int kDisplayFd = 3;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Xvfb's full path from PATH, or empty.
std::string FindXvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Closes a descriptor it owns on scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// What the server wrote to its output file, for an error message.
std::string Output(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  off_t at = 0;
  while ((n = pread(fd, buf, sizeof buf, at)) > 0 && text.size() < 16384) {
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// Reaps `pid` if it has ended, waiting up to `timeout`; true once reaped.
bool Reaped(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// X servers started with -displayfd take no lock file, and servers in other
// network namespaces do not see each other's abstract sockets: left to pick
// their display themselves they would all take :0 and overwrite each other's
// compiled keymap. So the number is reserved for the whole machine the way X
// servers reserve it, by creating /tmp/.X<n>-lock exclusively; it then holds
// the server's pid. Numbers with a lock file, live or stale, are skipped.
constexpr int kFirstDisplay = 200;
constexpr int kDisplays = 400;

std::string LockPath(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }

// The first free display number from `from` on, its lock file made and open
// (close-on-exec); -1 when all are taken.
int ReserveDisplay(int from, int& lock) {
  for (int i = 0; i < kDisplays; ++i) {
    const int display = kFirstDisplay + (from - kFirstDisplay + i) % kDisplays;
    lock = open(LockPath(display).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock >= 0) return display;
  }
  return -1;
}

}  // namespace

bool HasVirtualDisplay() { return !FindXvfb().empty(); }

std::expected<std::unique_ptr<VirtualDisplay>, std::string> VirtualDisplay::Start(
    const std::string& screen, std::chrono::milliseconds timeout) {
  const std::string xvfb = FindXvfb();
  if (xvfb.empty()) return std::unexpected(std::string("Xvfb is not installed"));
  // A server that ends at once found its number taken after all (a server
  // that keeps no lock file): the next number is tried.
  int from = kFirstDisplay + static_cast<int>(getpid() % kDisplays);
  std::string failures;
  for (int attempt = 0; attempt < 5; ++attempt) {
    int lockFd = -1;
    const int display = ReserveDisplay(from, lockFd);
    if (display < 0) return std::unexpected("no free X display number:\n" + failures);
    Fd lock{lockFd};
    auto started = Launch(xvfb, screen, display, lock.fd, timeout);
    if (started) return std::move(*started);
    unlink(LockPath(display).c_str());
    if (!started.error().ended) return std::unexpected(started.error().text);
    failures += started.error().text;
    from = display + 1;
  }
  return std::unexpected(failures);
}

std::expected<std::unique_ptr<VirtualDisplay>, VirtualDisplay::Failure> VirtualDisplay::Launch(
    const std::string& xvfb, const std::string& screen, int display, int lock,
    std::chrono::milliseconds timeout) {
  auto fail = [](std::string text, bool ended = false) {
    return std::unexpected(Failure{std::move(text), ended});
  };
  int number[2];
  if (pipe2(number, O_CLOEXEC) != 0) return fail(Errno("pipe"));
  Fd numberRead{number[0]}, numberWrite{number[1]};
  // Unnamed, so nothing is left behind; read back when the start fails.
  Fd output{open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
  if (output.fd < 0) return fail(Errno("output file for Xvfb"));
  Fd nullInput{open("/dev/null", O_RDONLY | O_CLOEXEC)};
  if (nullInput.fd < 0) return fail(Errno("/dev/null"));

  // Everything the child uses is made before fork: after it, in a process
  // with other threads, only async-signal-safe calls.
  const std::string name = ":" + std::to_string(display);
  const std::string fdText = std::to_string(kDisplayFd);
  std::vector<std::string> args = {xvfb, name,   "-displayfd", fdText, "-screen",
                                   "0",  screen, "-nolisten",  "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) return fail(Errno("fork"));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent is already gone
    // dup2 leaves close-on-exec off on the copies; a descriptor that is
    // already in place keeps its flag, so it is cleared by hand.
    if (numberWrite.fd == kDisplayFd) {
      fcntl(kDisplayFd, F_SETFD, 0);
    } else if (dup2(numberWrite.fd, kDisplayFd) < 0) {
      _exit(127);
    }
    if (dup2(nullInput.fd, 0) < 0 || dup2(output.fd, 1) < 0 || dup2(output.fd, 2) < 0) _exit(127);
    closefrom(kDisplayFd + 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(numberWrite.fd);
  numberWrite.fd = -1;
  // The lock file names the server, as X servers write theirs.
  const std::string pidText = std::string(10 - std::min<std::size_t>(10, std::to_string(pid).size()), ' ') +
                              std::to_string(pid) + "\n";
  if (write(lock, pidText.data(), pidText.size()) != static_cast<ssize_t>(pidText.size())) {
    kill(pid, SIGKILL);
    Reaped(pid, std::chrono::seconds(5));
    return fail(Errno("lock file " + LockPath(display)));
  }

  // The lock file is its to remove once it runs; until then Start removes it.
  std::unique_ptr<VirtualDisplay> started(new VirtualDisplay(pid, name, {}));
  // The number and a line break, written once the server accepts clients;
  // end of file when it exits first.
  std::string got;
  const auto deadline = Clock::now() + timeout;
  while (got.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return fail("Xvfb gave no display number in time:\n" + Output(output.fd));
    pollfd p{numberRead.fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return fail(Errno("poll"));
    if (ready <= 0) continue;
    char buf[32];
    const ssize_t n = read(numberRead.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      started->Stop();
      return fail("Xvfb " + name + " ended before it accepted clients:\n" + Output(output.fd), true);
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  started->lock_ = LockPath(display);
  return started;
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

void VirtualDisplay::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  if (!Reaped(pid_, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    Reaped(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
  if (!lock_.empty()) unlink(lock_.c_str());
  lock_.clear();
}

}  // namespace zelltest
