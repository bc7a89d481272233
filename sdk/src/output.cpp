#include "sdk/output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace sdk {
namespace {

// One lock for both streams: it orders whole writes, it guards no data.
std::mutex& OutputLock() {
  static std::mutex mu;
  return mu;
}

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

// Writes head then tail as one write and leaves nothing buffered, so a line
// reaches a pipe at once. The text goes straight to the descriptor: no copy
// into the stream's buffer and no joined temporary. Whatever other code left
// in the stream's buffer is flushed first so the order of output holds.
void WriteWhole(std::FILE* f, std::string_view head, std::string_view tail = {}) {
  std::lock_guard lock(OutputLock());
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
