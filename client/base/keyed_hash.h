#pragma once
// SipHash-2-4: a 64-bit digest of a byte string under a secret 128-bit key.
// Without the key nobody can choose two strings that share a digest, so a
// set of digests can stand for a set of strings that come from the network
// (two given strings share one with a chance of 2^-64). Plain value, any
// thread.
#include <cstdint>
#include <string_view>

namespace zell {

class KeyedHash {
 public:
  KeyedHash(std::uint64_t k0, std::uint64_t k1) : k0_(k0), k1_(k1) {}
  // A key drawn from the system's random source.
  static KeyedHash Random();

  std::uint64_t operator()(std::string_view bytes) const;

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};

}  // namespace zell
