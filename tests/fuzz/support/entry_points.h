#pragma once
// The entry points a fuzz target claims to reach (its header names them),
// counted while it runs. With ZELL_FUZZ_CHECK_REACHED set (the test runs set
// it), a process that ends without having reached one of them exits with
// status 1, naming it: a harness whose inputs no longer get past some first
// check fails at once instead of fuzzing nothing.
//
//   enum Point : std::size_t { kDecoded, kAnswered };
//   fuzz::EntryPoints reached{"record decoded", "answer taken"};
//   ...
//   reached.Hit(kDecoded);
//
// Hit may be called from any thread.
#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace fuzz {

class EntryPoints {
 public:
  static constexpr std::size_t kMax = 8;
  // `names` are string literals; at most kMax of them.
  EntryPoints(std::initializer_list<std::string_view> names);
  // Runs among the exit handlers, after the last input: the check.
  ~EntryPoints();
  EntryPoints(const EntryPoints&) = delete;
  EntryPoints& operator=(const EntryPoints&) = delete;

  void Hit(std::size_t point);

 private:
  std::array<std::string_view, kMax> names_{};
  std::array<std::atomic<std::size_t>, kMax> hits_{};
  std::size_t size_ = 0;
};

}  // namespace fuzz
