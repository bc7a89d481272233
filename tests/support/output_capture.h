#pragma once
// Captures what the process writes to its standard output and standard error
// (file descriptors 1 and 2, so printf, std::cout and write(2) alike) while
// the object lives, for tests that check exact output lines.
//
//   zelltest::OutputCapture out;
//   ... run the code under test ...
//   EXPECT_THAT(out.StdoutLines(), Contains("Joined 1/2 rooms"));
//
// Not nestable. Anything the test framework prints meanwhile is captured
// too and written out again when the capture ends, so nothing is lost.
// Made, read and ended on the test thread; the code under test may write from
// any thread.
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelltest {

class OutputCapture {
 public:
  OutputCapture();   // starts capturing (aborts the test program if it cannot)
  ~OutputCapture();  // restores both descriptors and replays the capture
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far (stdio and iostreams are flushed first).
  std::string Stdout() const;
  std::string Stderr() const;
  // The same split into lines, without their line ends; a last line without
  // "\n" is included.
  std::vector<std::string> StdoutLines() const;
  std::vector<std::string> StderrLines() const;

  // Waits until a complete stdout (or stderr) line satisfies `match`; the line,
  // or an error listing the lines seen.
  std::expected<std::string, std::string> WaitForStdoutLine(const std::function<bool(const std::string&)>& match,
                                                            std::chrono::milliseconds timeout);
  std::expected<std::string, std::string> WaitForStdoutLine(std::string_view text, std::chrono::milliseconds timeout);
  std::expected<std::string, std::string> WaitForStderrLine(std::string_view text, std::chrono::milliseconds timeout);

  // Ends the capture early (the destructor then does nothing more); the
  // captured text stays readable.
  void Stop();
  // Stop, then everything written to standard output.
  std::string TakeStdout();

 private:
  std::string Read(int which) const;

  int saved_[2] = {-1, -1};  // the original fds 1 and 2
  int files_[2] = {-1, -1};  // unlinked temporary files receiving them
  bool active_ = false;
};

// Splits text into lines ("\n" ends a line; a trailing part without one is a
// line too).
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace zelltest
