/*
 * Redirects descriptors 1 and 2 into temporary files and reads these back while they are still
 * being written. The constructor keeps the originals in saved_ and points 1 and 2 at files_; Stop
 * puts the originals back. Reading goes through Read, which WaitForLine repeats until a line
 * matches or time runs out. files_ stay open until the destructor, which keeps the text readable
 * after Stop.
 */
#include "support/output_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace zelltest {
namespace {

void FlushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

// The message still reaches the real standard error: replacing descriptor 2 is the last step of
// the constructor that can fail.
[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "OutputCapture: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

std::expected<std::string, std::string> WaitForLine(const OutputCapture& capture, bool out,
                                                    const std::function<bool(const std::string&)>& match,
                                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The whole capture is read again on each pass and no line is used up, so a second wait for
    // the same text finds the same line.
    std::string text = out ? capture.Stdout() : capture.Stderr();
    // Only complete lines count: a line still being written could match a
    // prefix too early.
    size_t end = text.rfind('\n');
    std::vector<std::string> lines = SplitLines(end == std::string::npos ? "" : text.substr(0, end + 1));
    for (const auto& line : lines) {
      if (match(line)) return line;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      std::string seen;
      for (const auto& line : SplitLines(text)) seen += "\n  " + line;
      return std::unexpected(std::string("no such line on ") + (out ? "stdout" : "stderr") + " in " +
                             std::to_string(timeout.count()) + " ms; lines seen:" + seen);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", because the loop ends once start reaches
  // the size.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

OutputCapture::OutputCapture() {
  // Text buffered before the capture has to leave for the old destination now, or it would turn up
  // in the files.
  FlushAll();
  for (int i = 0; i < 2; ++i) {
    char name[] = "/tmp/zell-capture-XXXXXX";
    files_[i] = mkostemp(name, O_CLOEXEC);
    if (files_[i] < 0) Die("mkostemp");
    unlink(name);
    // The copy gets a number of at least 3 and is closed on exec. dup2 does not pass that flag on,
    // so child processes can write into the capture through 1 and 2.
    saved_[i] = fcntl(i + 1, F_DUPFD_CLOEXEC, 3);
    if (saved_[i] < 0) Die("dup");
    if (dup2(files_[i], i + 1) < 0) Die("dup2");
  }
  active_ = true;
}

OutputCapture::~OutputCapture() {
  Stop();
  for (int& fd : files_) {
    if (fd >= 0) close(fd);
  }
}

void OutputCapture::Stop() {
  if (!active_) return;
  FlushAll();
  std::string texts[2] = {Read(0), Read(1)};
  for (int i = 0; i < 2; ++i) {
    dup2(saved_[i], i + 1);
    close(saved_[i]);
    saved_[i] = -1;
  }
  active_ = false;
  // Replay what was captured so a failing test's log still shows it.
  for (int i = 0; i < 2; ++i) {
    const std::string& t = texts[i];
    size_t done = 0;
    // write may take only part of the text, so the rest is offered again. Standard output is
    // replayed whole before standard error, so their interleaving is not kept.
    while (done < t.size()) {
      ssize_t n = write(i + 1, t.data() + done, t.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
}

std::string OutputCapture::Read(int which) const {
  if (active_) FlushAll();
  std::string text;
  char buf[8192];
  off_t offset = 0;
  for (;;) {
    // After dup2 both descriptors share one file offset, so reading by position with pread leaves
    // the place where the next output goes untouched. 10000 bytes arrive as 8192 and 1808, then 0
    // ends the loop.
    ssize_t n = pread(files_[which], buf, sizeof buf, offset);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

std::string OutputCapture::TakeStdout() {
  Stop();
  return Stdout();
}

std::string OutputCapture::Stdout() const { return Read(0); }
std::string OutputCapture::Stderr() const { return Read(1); }
std::vector<std::string> OutputCapture::StdoutLines() const { return SplitLines(Stdout()); }
std::vector<std::string> OutputCapture::StderrLines() const { return SplitLines(Stderr()); }

std::expected<std::string, std::string> OutputCapture::WaitForStdoutLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
  return WaitForLine(*this, true, match, timeout);
}

std::expected<std::string, std::string> OutputCapture::WaitForStdoutLine(std::string_view text,
                                                                         std::chrono::milliseconds timeout) {
  std::string wanted(text);
  return WaitForLine(*this, true, [&](const std::string& line) { return line.find(wanted) != std::string::npos; },
                     timeout);
}

std::expected<std::string, std::string> OutputCapture::WaitForStderrLine(std::string_view text,
                                                                         std::chrono::milliseconds timeout) {
  std::string wanted(text);
  return WaitForLine(*this, false, [&](const std::string& line) { return line.find(wanted) != std::string::npos; },
                     timeout);
}

}  // namespace zelltest
