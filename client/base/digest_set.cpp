/*
 * Linear probing over a power-of-two table; lookup and insertion share one probe loop, which ends
 * because insertion grows the table before the last free slot goes.
 */
#include "base/digest_set.h"

namespace zell {
namespace {

constexpr std::size_t kFirstSlots = 64;

}  // namespace

std::size_t DigestSet::SlotOf(std::uint64_t digest) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(digest) & mask;
  while (slots_[i] != 0 && slots_[i] != digest) i = (i + 1) & mask;
  return i;
}

bool DigestSet::contains(std::uint64_t digest) const {
  if (digest == 0) return hasZero_;
  if (slots_.empty()) return false;
  return slots_[SlotOf(digest)] == digest;
}

bool DigestSet::insert(std::uint64_t digest) {
  if (digest == 0) {
    const bool added = !hasZero_;
    hasZero_ = true;
    return added;
  }
  // Kept at most three quarters full, so that probes stay short.
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  const std::size_t i = SlotOf(digest);
  if (slots_[i] == digest) return false;
  slots_[i] = digest;
  ++count_;
  return true;
}

// The first insertion makes 64 slots; one made with 48 already filled doubles them, since 49 * 4
// exceeds 64 * 3. The new mask moves digests, so each is placed again.
void DigestSet::Grow() {
  std::vector<std::uint64_t> old(slots_.empty() ? kFirstSlots : slots_.size() * 2, 0);
  old.swap(slots_);
  for (const std::uint64_t digest : old) {
    if (digest != 0) slots_[SlotOf(digest)] = digest;
  }
}

}  // namespace zell
