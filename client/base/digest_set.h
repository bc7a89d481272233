#pragma once
// A set of keyed digests (keyed_hash.h) for the identities a tab has shown.
// The digests are spread evenly already, so each is its own hash: one flat
// table with linear probing holds them at some 16 bytes each and finds one
// in about one cache line, where a node set takes 40 bytes and a node
// allocation per digest. Plain data, no lock: the owner guards it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zell {

class DigestSet {
 public:
  bool contains(std::uint64_t digest) const;
  // True when `digest` was not in the set.
  bool insert(std::uint64_t digest);
  std::size_t size() const { return count_ + (hasZero_ ? 1 : 0); }

 private:
  // Where `digest` is or would go; the table is not empty.
  std::size_t SlotOf(std::uint64_t digest) const;
  void Grow();

  std::vector<std::uint64_t> slots_;  // a power of two of them; 0 is an empty slot
  std::size_t count_ = 0;             // digests in slots_
  bool hasZero_ = false;              // the digest 0, which cannot sit in a slot
};

}  // namespace zell
