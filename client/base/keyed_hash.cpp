/*
 * Computes a keyed digest: the key seeds four words of state, each eight-byte block is absorbed
 * with two rounds, and four more rounds finish it. Blocks are assembled byte by byte, so the
 * digest does not depend on the machine's byte order.
 */
#include "base/keyed_hash.h"

#include <bit>
#include <cstddef>
#include <random>

namespace zell {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void Absorb(std::uint64_t m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }
};

// Up to eight bytes, the first in the lowest byte.
std::uint64_t LittleEndian(const unsigned char* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return word;
}

}  // namespace

KeyedHash KeyedHash::Random() {
  std::random_device source;
  // The source yields 32 bits a call, so two calls make one key half.
  auto draw = [&source] { return (static_cast<std::uint64_t>(source()) << 32) ^ source(); };
  const std::uint64_t k0 = draw();
  return KeyedHash(k0, draw());
}

std::uint64_t KeyedHash::operator()(std::string_view bytes) const {
  SipState s{k0_ ^ 0x736f6d6570736575ULL, k1_ ^ 0x646f72616e646f6dULL, k0_ ^ 0x6c7967656e657261ULL,
             k1_ ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // For 13 bytes this is 8: one full block, then a last one of 5 bytes. At most 7 bytes remain,
  // which leaves the top byte free for the length modulo 256.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.Absorb(LittleEndian(p + i, 8));
  // The last block holds the remaining bytes and, in its top byte, the
  // length.
  s.Absorb(LittleEndian(p + whole, bytes.size() - whole) | (static_cast<std::uint64_t>(bytes.size()) << 56));
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace zell
