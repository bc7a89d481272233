#include "xmpp/stanza_ids.h"

#include <openssl/rand.h>

#include <random>

namespace xmpp {

std::string RandomStanzaId() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // OpenSSL's generator failing is next to impossible; an id only needs
    // to be unlikely to repeat, so the system's generator will do.
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(16);
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 0x0f];
  }
  return id;
}

}  // namespace xmpp
