#pragma once
// Captures what the process writes to standard output while it lives.
#include <string>

namespace zelltest {

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Ends the capture and returns everything written meanwhile.
  std::string Take();

 private:
  void Restore();
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace zelltest
