// Strict base64 (RFC 4648 section 4, with padding): what SASL exchanges
// carry. Whitespace, missing padding and stray bits are refused.
#include <array>

#include "xmpp/sasl/mechanism.h"

namespace xmpp::sasl {

namespace {

// The position of a character is its 6-bit value, so Base64Encode indexes this string and
// MakeDecodeTable inverts it; changing the order changes both directions together.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  // Zero is a real value (that of 'A'), so -1 marks bytes outside the alphabet. '=' is among them,
  // which is how Base64Decode refuses padding in the wrong place.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr std::array<int, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    // Shifts bind tighter than &, so each line takes one 6-bit group, highest first: "Man" gives
    // 19, 22, 5, 46, which is "TWFu".
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left gives two characters and two pads ("M" becomes "TQ=="); two bytes left give
  // three and one ("Ma" becomes "TWE=").
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  // Empty text passes this test and decodes to an empty string.
  if (text.size() % 4 != 0) return Fail(SaslErrc::Encoding, "base64: length is not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (k >= 4 - static_cast<std::size_t>(pad)) {
        // A pad position shifts in zeros, so v holds 24 bits whatever the padding and the byte
        // extraction below needs no special case.
        v <<= 6;
        continue;
      }
      const int d = kDecode[static_cast<unsigned char>(text[i + k])];
      if (d < 0) return Fail(SaslErrc::Encoding, "base64: invalid character at offset " + std::to_string(i + k));
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    // Bits below the last whole byte must be zero (canonical encoding).
    if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) {
      // "TQ==" decodes to "M"; "TR==" would give the same byte but leaves 0x1000 in the low 16
      // bits, so it is refused.
      return Fail(SaslErrc::Encoding, "base64: non-canonical padding bits");
    }
    out += static_cast<char>(v >> 16 & 0xFF);
    if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace xmpp::sasl
