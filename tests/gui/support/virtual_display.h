#pragma once
// A virtual X server (Xvfb) of the test's own, on a display number the
// server picks itself (-displayfd), so that runs side by side never collide.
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
  // after that). Idempotent.
  void Stop();

 private:
  VirtualDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}

  pid_t pid_ = -1;
  std::string name_;
};

// True when the Xvfb program is installed.
bool HasVirtualDisplay();

}  // namespace zelltest
