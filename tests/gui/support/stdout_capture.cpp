/*
 * Points descriptor 1 at a temporary file and later back at a saved duplicate, so output written
 * past stdio is caught too.
 */
#include "stdout_capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace zelltest {

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char name[] = "/tmp/zell-stdout-XXXXXX";
  file_ = mkstemp(name);
  if (file_ < 0) std::abort();
  // The open descriptor keeps the nameless file alive until it is closed.
  unlink(name);
  saved_ = dup(STDOUT_FILENO);
  dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  Restore();
  if (file_ >= 0) close(file_);
}

void StdoutCapture::Restore() {
  if (saved_ < 0) return;
  // Text still buffered by stdio must reach the file before the descriptor is switched back.
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
}

std::string StdoutCapture::Take() {
  Restore();
  std::string out;
  lseek(file_, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = read(file_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

}  // namespace zelltest
