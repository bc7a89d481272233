#include "sdk/output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace sdk {
namespace {

// One lock for both streams: it orders whole writes and guards the held
// lines.
std::mutex& OutputLock() {
  static std::mutex mu;
  return mu;
}

// Held standard output lines, in order; under OutputLock.
std::string& HeldLines() {
  static std::string held;
  return held;
}

// Whether held lines wait: set and cleared under OutputLock, read without
// it by FlushOutput, which runs before every step of the UI thread. A step
// is handed over after the lines written before it, so the flag a thread
// reads after taking the step already says they wait.
std::atomic<bool> linesHeld{false};

// Past this the held lines go out at once, so holding stays bounded.
constexpr std::size_t kHeldBytes = 64 * 1024;

thread_local bool outputHeld = false;

// Hands every byte of `parts` to the descriptor, continuing after short
// writes and interrupted calls. False when the descriptor refuses them.
bool WriteAll(int fd, iovec* parts, int count) {
  while (count > 0) {
    const ssize_t n = count == 1 ? ::write(fd, parts->iov_base, parts->iov_len) : ::writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return true;
}

// Under OutputLock: writes the held lines to standard output.
void FlushHeldLocked() {
  std::string& held = HeldLines();
  if (held.empty()) return;
  linesHeld.store(false, std::memory_order_relaxed);
  std::fflush(stdout);
  const int fd = fileno(stdout);
  if (fd < 0) {
    std::fwrite(held.data(), 1, held.size(), stdout);
    std::fflush(stdout);
  } else {
    iovec part{held.data(), held.size()};
    (void)WriteAll(fd, &part, 1);
  }
  held.clear();
}

// Writes head then tail as one write and leaves nothing buffered, so a line
// reaches a pipe at once. The text goes straight to the descriptor: no copy
// into the stream's buffer and no joined temporary. Whatever other code left
// in the stream's buffer is flushed first so the order of output holds. On a
// thread that holds its output, standard output text joins the held lines
// instead.
void WriteWhole(std::FILE* f, std::string_view head, std::string_view tail = {}) {
  std::lock_guard lock(OutputLock());
  if (outputHeld && f == stdout) {
    std::string& held = HeldLines();
    held.append(head).append(tail);
    linesHeld.store(true, std::memory_order_release);
    if (held.size() >= kHeldBytes) FlushHeldLocked();
    return;
  }
  FlushHeldLocked();
  const int fd = fileno(f);
  if (fd < 0) {  // a stream without a descriptor
    std::fwrite(head.data(), 1, head.size(), f);
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fflush(f);
    return;
  }
  std::fflush(f);
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(tail.data()), tail.size()}};
  // A failed write is dropped, as a stream would drop it: diagnostics have
  // nowhere else to go.
  (void)WriteAll(fd, parts, tail.empty() ? 1 : 2);
}

}  // namespace

void HoldOutput() { outputHeld = true; }

void ReleaseOutput() {
  outputHeld = false;
  FlushOutput();
}

void FlushOutput() {
  if (!linesHeld.load(std::memory_order_acquire)) return;
  std::lock_guard lock(OutputLock());
  FlushHeldLocked();
}

void PrintLine(std::string_view text) { WriteWhole(stdout, text, "\n"); }

void Print(std::string_view text) { WriteWhole(stdout, text); }

void PrintErrorLine(std::string_view text) { WriteWhole(stderr, text, "\n"); }

void LogLine(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp);
  line.append(text);
  line.push_back('\n');
  WriteWhole(stderr, line);
}

}  // namespace sdk
