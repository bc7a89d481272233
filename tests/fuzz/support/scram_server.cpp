/*
 * Derives the signature in a chain: PBKDF2 turns password and salt into a salted password, one
 * HMAC makes the server key from it, and a second signs the exchange's message. An unusable salt
 * or count, or a failed derivation, gives an empty string.
 */
#include "support/scram_server.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "support/base64.h"

namespace fuzz {
namespace {

std::string HmacSha1(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &size);
  // The length is passed because a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace

std::string ScramSha1ServerSignature(std::string_view password, std::string_view saltBase64, int iterations,
                                     std::string_view authMessage) {
  const std::string salt = FromBase64(saltBase64);
  // A script's count is bounded, so one input cannot take long.
  if (salt.empty() || iterations < 1 || iterations > 10000) return {};
  // SHA-1's output size, so PBKDF2 computes a single block.
  unsigned char salted[20];
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()),
                             static_cast<int>(salt.size()), iterations, sizeof salted, salted) != 1) {
    return {};
  }
  // The salted password is the key and the label the data; swapped, the signature would differ.
  const std::string serverKey =
      HmacSha1(std::string_view(reinterpret_cast<const char*>(salted), sizeof salted), "Server Key");
  return Base64(HmacSha1(serverKey, authMessage));
}

}  // namespace fuzz
