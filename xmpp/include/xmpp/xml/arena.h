#pragma once
// Storage of a received stanza: its text and record arrays in one heap
// block, so that a stanza costs one allocation and one free. An allocator
// without a block (the default) is the plain heap, for stanzas being built.
#include <cstddef>
#include <memory>
#include <new>

namespace xmpp::xml::detail {

// The head of one block; the parts follow it. Parts are handed out in
// order and never given back one by one: the block is freed whole.
struct Arena {
  std::size_t size = 0;  // bytes after the head
  std::size_t used = 0;

  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t Rounded(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

  std::byte* Data() { return reinterpret_cast<std::byte*>(this) + Rounded(sizeof(Arena)); }
  bool Holds(const void* p) {
    const auto* b = static_cast<const std::byte*>(p);
    return b >= Data() && b < Data() + size;
  }
  // A part of `n` bytes, or null when the block is full.
  void* Take(std::size_t n) {
    const std::size_t need = Rounded(n);
    if (need > size - used) return nullptr;
    void* p = Data() + used;
    used += need;
    return p;
  }
};

struct ArenaFree {
  void operator()(Arena* a) const noexcept {
    a->~Arena();
    ::operator delete(static_cast<void*>(a));
  }
};
using ArenaBlock = std::unique_ptr<Arena, ArenaFree>;

// A block with room for parts of the given sizes, each rounded up.
inline ArenaBlock MakeArena(std::size_t partBytes) {
  void* raw = ::operator new(Arena::Rounded(sizeof(Arena)) + partBytes);
  ArenaBlock block(new (raw) Arena{});
  block->size = partBytes;
  return block;
}

// Allocates from its arena while there is room, else from the heap. Moving
// a container moves its allocator with it, so a moved stanza keeps pointing
// into its own block; a copy goes to the heap.
template <class T>
class ArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  ArenaAllocator() noexcept = default;
  explicit ArenaAllocator(Arena* arena) noexcept : arena_(arena) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    if (arena_ != nullptr) {
      if (void* p = arena_->Take(n * sizeof(T))) return static_cast<T*>(p);
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept {
    if (arena_ != nullptr && arena_->Holds(p)) return;
    ::operator delete(static_cast<void*>(p));
  }
  ArenaAllocator select_on_container_copy_construction() const noexcept { return {}; }

  Arena* arena() const noexcept { return arena_; }
  friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) noexcept { return a.arena_ == b.arena_; }

 private:
  Arena* arena_ = nullptr;
};

}  // namespace xmpp::xml::detail
