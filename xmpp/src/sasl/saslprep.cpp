/*
 * Prepares a UTF-8 password with ICU's RFC 4013 profile. Printable ASCII comes back unchanged;
 * other text is converted to UTF-16, prepared, and converted back. One status variable runs
 * through the ICU calls and is checked after each of them, and the UTF-16 buffers wipe themselves
 * on every return path.
 */
#include "sasl/saslprep.h"

#include <openssl/crypto.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace xmpp::sasl {

namespace {

struct ProfileCloser {
  void operator()(UStringPrepProfile* p) const { usprep_close(p); }
};

// Wipes a UTF-16 buffer that held secret text.
struct WipedBuffer {
  std::vector<UChar> data;
  // The size is fixed here; growing the vector later would free the old storage without wiping it.
  explicit WipedBuffer(std::size_t n) : data(n) {}
  ~WipedBuffer() { OPENSSL_cleanse(data.data(), data.size() * sizeof(UChar)); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
};

bool PrintableAscii(std::string_view s) {
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

Result<std::string> SaslPrep(std::string_view utf8) {
  // Printable ASCII maps to itself; skip the conversions.
  if (PrintableAscii(utf8)) return std::string(utf8);
  if (utf8.size() > 4096) return Fail(SaslErrc::Credentials, "password too long");

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UStringPrepProfile, ProfileCloser> profile(usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status)) return Fail(SaslErrc::Internal, std::string("SASLprep unavailable: ") + u_errorName(status));

  // UTF-16 never needs more units than UTF-8 needs bytes, so this always has room, terminator
  // included.
  WipedBuffer in(utf8.size() + 1);
  int32_t inLength = 0;
  u_strFromUTF8(in.data.data(), static_cast<int32_t>(in.data.size()), &inLength, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return Fail(SaslErrc::Credentials, "password is not valid UTF-8");

  // NFKC and the mappings can grow the text; four times the input is ample.
  WipedBuffer out(static_cast<std::size_t>(inLength) * 4 + 16);
  UParseError parseError;
  int32_t outLength = usprep_prepare(profile.get(), in.data.data(), inLength, out.data.data(),
                                     static_cast<int32_t>(out.data.size()), USPREP_ALLOW_UNASSIGNED, &parseError,
                                     &status);
  // Overflow also counts as a failure for U_FAILURE, so it has to be tested first to get its own
  // message.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    return Fail(SaslErrc::Credentials, "password grows too much under SASLprep");
  }
  if (U_FAILURE(status)) {
    return Fail(SaslErrc::Credentials, "password contains characters that SASLprep prohibits");
  }

  // A UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two units.
  std::string result(static_cast<std::size_t>(outLength) * 3 + 1, '\0');
  int32_t resultLength = 0;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &resultLength, out.data.data(), outLength, &status);
  if (U_FAILURE(status)) {
    OPENSSL_cleanse(result.data(), result.size());
    return Fail(SaslErrc::Credentials, "password cannot be converted after SASLprep");
  }
  result.resize(static_cast<std::size_t>(resultLength));
  return result;
}

}  // namespace xmpp::sasl
