/*
 * Keeps one counter per name, in the order of the constructor's list, so the index given to Hit
 * must follow that order; the destructor reads the counters back.
 */
#include "support/entry_points.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

EntryPoints::EntryPoints(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (size_ == kMax) std::abort();
    names_[size_++] = name;
  }
}

EntryPoints::~EntryPoints() {
  if (!std::getenv("ZELL_FUZZ_CHECK_REACHED")) return;
  bool missed = false;
  for (std::size_t i = 0; i < size_; ++i) {
    const std::size_t hits = hits_[i].load();
    std::fprintf(stderr, "entry point \"%.*s\": reached %zu times\n", static_cast<int>(names_[i].size()),
                 names_[i].data(), hits);
    missed = missed || hits == 0;
  }
  if (missed) {
    std::fprintf(stderr, "an entry point this target names was never reached\n");
    std::fflush(stderr);
    // Not exit(): that would run the exit handlers again from inside one.
    std::_Exit(1);
  }
}

// An index past the names is ignored. Relaxed order is enough, since no other data is passed
// between threads through a counter.
void EntryPoints::Hit(std::size_t point) {
  if (point < size_) hits_[point].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace fuzz
