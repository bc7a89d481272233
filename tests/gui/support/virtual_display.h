#pragma once
// A virtual X server (Xvfb) of the test's own, on a display number reserved
// for the whole machine by its lock file, so that runs side by side (in any
// network namespace) never collide.
//
// It is stopped by its pid: SIGTERM and a wait for its end, SIGKILL only if
// it lingers. It inherits no descriptor of the test's but the one it writes
// its display number to, and its output goes to a file of its own: a lock or
// a pipe leaked into a server that outlived its test would keep others (a
// waiting lock holder, ctest reading the test's output) waiting. Should the
// test process die without stopping it (killed at a timeout), the kernel
// sends the server SIGTERM.
//
//   auto display = zelltest::VirtualDisplay::Start("800x600x24");
//   if (!display) ... display.error() ...
//   env.insert("DISPLAY", QString::fromStdString((*display)->Name()));
//
// Started and stopped on one thread, which must live as long as the server
// (the end-of-parent signal follows the thread that started it): the test's
// main thread.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace zelltest {

class VirtualDisplay {
 public:
  // Starts Xvfb with one screen of `screen` ("800x600x24", width x height x
  // depth) and returns once it accepts clients.
  static std::expected<std::unique_ptr<VirtualDisplay>, std::string> Start(
      const std::string& screen, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  ~VirtualDisplay();  // Stop()
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The value for DISPLAY, ":N".
  const std::string& Name() const { return name_; }
  // The server's pid while it runs, else -1.
  pid_t Pid() const { return pid_; }

  // SIGTERM, then waits up to 5 s for the server to end (SIGKILL and a wait
  // after that); removes the display's lock file. Idempotent.
  void Stop();

 private:
  struct Failure {
    std::string text;
    bool ended = false;  // the server ended before it accepted clients
  };
  VirtualDisplay(pid_t pid, std::string name, std::string lock)
      : pid_(pid), name_(std::move(name)), lock_(std::move(lock)) {}
  // Starts Xvfb on `display`, whose lock file `lock` is made and open.
  static std::expected<std::unique_ptr<VirtualDisplay>, Failure> Launch(const std::string& xvfb,
                                                                        const std::string& screen,
                                                                        int display, int lock,
                                                                        std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  std::string name_;
  std::string lock_;  // the display's lock file, removed by Stop
};

// True when the Xvfb program is installed.
bool HasVirtualDisplay();

}  // namespace zelltest
