#pragma once
// PRECIS string preparation (RFC 8264, RFC 8265) for the parts of an XMPP
// address. Each function returns the prepared UTF-8 text, or a short reason
// ("contains disallowed character U+0020") that the caller prefixes with the
// name of the part. Pure functions: no state, safe from any thread.
#include <expected>
#include <string>
#include <string_view>

namespace xmpp::precis {

// UsernameCaseMapped: width mapping, lower case, NFC, Bidi rule, then the
// IdentifierClass checks.
std::expected<std::string, std::string> UsernameCaseMapped(std::string_view utf8);

// OpaqueString: non-ASCII spaces to U+0020, NFC, then the FreeformClass
// checks.
std::expected<std::string, std::string> OpaqueString(std::string_view utf8);

// The mappings applied to a domain name before IDNA2008 validation: width
// mapping, lower case and NFC. Fails only on malformed UTF-8.
std::expected<std::string, std::string> MapDomainName(std::string_view utf8);

// True when every byte is below 0x80.
inline bool IsAscii(std::string_view s) {
  for (const char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

}  // namespace xmpp::precis
