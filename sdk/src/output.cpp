#include "sdk/output.h"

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

void WriteWhole(std::FILE* f, std::string_view text) {
  std::lock_guard lock(OutputLock());
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace

void PrintLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  WriteWhole(stdout, line);
}

void Print(std::string_view text) { WriteWhole(stdout, text); }

void PrintErrorLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  WriteWhole(stderr, line);
}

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
