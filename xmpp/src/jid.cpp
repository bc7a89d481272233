// XMPP address parsing and preparation. Every inbound stanza's to/from goes
// through Parse, so plain ASCII addresses never touch ICU or libidn2.
#include "xmpp/jid.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "precis.h"

namespace xmpp {
namespace {

constexpr std::size_t kMaxPartBytes = 1023;
// Input longer than this cannot shrink to kMaxPartBytes under preparation;
// refusing it early bounds the work spent on hostile input.
constexpr std::size_t kMaxRawPartBytes = 4 * kMaxPartBytes;
constexpr std::size_t kMaxLabelBytes = 63;

std::unexpected<Error> AddressError(std::string text) { return Fail(Errc::Address, std::move(text)); }

std::unexpected<Error> SizeError(std::string_view part) {
  return AddressError(std::string(part) + " must be 1 to 1023 bytes");
}

// Characters RFC 7622 keeps out of local parts even though PRECIS allows them.
constexpr std::string_view kLocalExcluded = "\"&'/:<>@";

Result<std::string> PrepareLocal(std::string_view local) {
  if (local.empty()) return AddressError("localpart must not be empty");
  if (local.size() > kMaxRawPartBytes) return SizeError("localpart");
  auto prepared = precis::UsernameCaseMapped(local);
  if (!prepared) return AddressError("localpart " + prepared.error());
  if (prepared->size() > kMaxPartBytes) return SizeError("localpart");
  if (const auto bad = prepared->find_first_of(kLocalExcluded); bad != std::string::npos) {
    return AddressError(std::string("localpart must not contain '") + (*prepared)[bad] + "'");
  }
  return std::move(*prepared);
}

Result<std::string> PrepareResource(std::string_view resource) {
  if (resource.empty()) return AddressError("resourcepart must not be empty");
  if (resource.size() > kMaxRawPartBytes) return SizeError("resourcepart");
  auto prepared = precis::OpaqueString(resource);
  if (!prepared) return AddressError("resourcepart " + prepared.error());
  if (prepared->size() > kMaxPartBytes) return SizeError("resourcepart");
  return std::move(*prepared);
}

std::unexpected<Error> DomainError(std::string_view why) {
  return AddressError("invalid domainpart: " + std::string(why));
}

bool IsAceLabel(std::string_view label) { return label.size() >= 4 && label.substr(0, 4) == "xn--"; }

// Checks the labels of a lower-case ASCII domain name: NR-LDH labels, or
// A-labels when allowAce is set.
std::optional<std::string> CheckAsciiLabels(std::string_view name, bool allowAce) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty()) return "empty label";
    if (label.size() > kMaxLabelBytes) return "label longer than 63 bytes";
    for (const char ch : label) {
      const auto c = static_cast<unsigned char>(ch);
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "disallowed character U+%04X", static_cast<unsigned>(c));
        return buf;
      }
    }
    if (label.front() == '-' || label.back() == '-') return "label starts or ends with a hyphen";
    if (label.size() >= 4 && label.substr(2, 2) == "--" && !(allowAce && IsAceLabel(label))) {
      return "label has hyphens in the third and fourth positions";
    }
    if (dot == std::string_view::npos) return std::nullopt;
    start = dot + 1;
  }
}

bool HasAceLabel(std::string_view name) {
  std::size_t start = 0;
  while (true) {
    if (IsAceLabel(name.substr(start))) return true;
    const std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

struct Idn2Free {
  void operator()(void* p) const { idn2_free(p); }
};
using Idn2String = std::unique_ptr<char, Idn2Free>;

Result<std::string> ToUnicodeLabels(const char* ace) {
  char* out = nullptr;
  const int rc = idn2_to_unicode_8z8z(ace, &out, 0);
  Idn2String owned(out);
  if (rc != IDN2_OK) return DomainError(idn2_strerror(rc));
  return std::string(owned.get());
}

// The labels of a domain name, split at its dots.
std::vector<std::string_view> Labels(std::string_view name) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    out.push_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// RFC 5891 section 4.2.3.1 on the U-label form, which the A-label form
// does not show: no hyphen first or last, none in both the third and the
// fourth position (so a U-label never reads as an A-label again).
std::optional<std::string> CheckUnicodeLabels(std::string_view name) {
  for (std::string_view label : Labels(name)) {
    if (label.empty()) return "empty label";
    if (label.front() == '-' || label.back() == '-') return "label starts or ends with a hyphen";
    // The first four characters: hyphens are ASCII, so a byte-wise look at
    // a prefix of ASCII bytes is a look at characters.
    std::size_t ascii = 0;
    while (ascii < label.size() && ascii < 4 && static_cast<unsigned char>(label[ascii]) < 0x80) ++ascii;
    if (ascii == 4 && label[2] == '-' && label[3] == '-') return "label has hyphens in the third and fourth positions";
  }
  return std::nullopt;
}

// IDNA2008 validation of an internationalised name; returns its U-label
// form. An A-label is read as the U-label it stands for, and that goes
// through the same mapping and checks as a U-label typed in: otherwise a
// text form that parses no more (a capital letter that lower-cases to a
// disallowed one, a hyphen at the end) could come out of an address.
Result<std::string> PrepareIdn(const std::string& mapped) {
  std::string unicode = mapped;
  if (HasAceLabel(mapped)) {
    auto decoded = ToUnicodeLabels(mapped.c_str());
    if (!decoded) return decoded;
    auto remapped = precis::MapDomainName(*decoded);
    if (!remapped) return DomainError(remapped.error());
    unicode = std::move(*remapped);
  }
  std::uint8_t* ace = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(unicode.c_str()), &ace,
                                IDN2_NFC_INPUT | IDN2_NO_TR46);
  Idn2String owned(reinterpret_cast<char*>(ace));
  if (rc != IDN2_OK) return DomainError(idn2_strerror(rc));
  if (auto bad = CheckAsciiLabels(owned.get(), true)) return DomainError(*bad);
  auto labels = ToUnicodeLabels(owned.get());
  if (!labels) return labels;
  if (auto bad = CheckUnicodeLabels(*labels)) return DomainError(*bad);
  return labels;
}

bool LooksLikeIpv4(std::string_view d) {
  for (char c : d) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  return true;
}

Result<std::string> PrepareDomain(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  if (domain.empty()) return AddressError("domainpart must not be empty");
  if (domain.size() > kMaxRawPartBytes) return SizeError("domainpart");

  if (domain.front() == '[') {
    if (domain.back() != ']' || domain.size() > 64) return DomainError("invalid IPv6 literal");
    const std::string inner(domain.substr(1, domain.size() - 2));
    // inet_pton reads a C string: a NUL would end it early and let whatever
    // follows ('@', '/', invalid UTF-8) into the domain unchecked.
    if (inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
      return DomainError("invalid IPv6 literal");
    }
    in6_addr addr{};
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return DomainError("invalid IPv6 literal");
    return std::string(domain);
  }
  if (LooksLikeIpv4(domain) && domain.size() <= 15) {
    const std::string text(domain);
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) == 1) return text;
  }

  auto mapped = precis::MapDomainName(domain);
  if (!mapped) return DomainError(mapped.error());
  std::string prepared;
  if (precis::IsAscii(*mapped) && !HasAceLabel(*mapped)) {
    if (auto bad = CheckAsciiLabels(*mapped, false)) return DomainError(*bad);
    prepared = std::move(*mapped);
  } else {
    auto idn = PrepareIdn(*mapped);
    if (!idn) return idn;
    prepared = std::move(*idn);
  }
  if (prepared.size() > kMaxPartBytes) return SizeError("domainpart");
  return prepared;
}

// Fast paths for the common plain ASCII parts. Each writes the prepared part
// and returns true only when the part is certainly valid and its preparation
// is a mere lower-casing or copy; anything else (non-ASCII, IP literals,
// A-labels, any character that needs an error) goes to the full preparation,
// which alone words the errors.

constexpr bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// The bytes a local part may hold as they are (or lower-cased): printable
// ASCII but for space and kLocalExcluded. A table, as every sender's
// address passes here.
constexpr std::array<bool, 256> kPlainLocalByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x21; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = true;
  for (const char c : kLocalExcluded) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

// The parts are built at their exact size (a constructed string, not a grown
// one): a received address is kept for long.

bool FastLocal(std::string_view in, std::string& out) {
  if (in.empty() || in.size() > kMaxPartBytes) return false;
  out = std::string(in);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (!kPlainLocalByte[c]) return false;
    out[i] = static_cast<char>(IsUpper(c) ? c - 'A' + 'a' : c);
  }
  return true;
}

bool FastResource(std::string_view in, std::string& out) {
  if (in.empty() || in.size() > kMaxPartBytes) return false;
  for (const char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  out = std::string(in);
  return true;
}

// What each byte of a plain domain name becomes in its prepared form: a
// letter lower-cased, a digit, hyphen or dot as it is, anything else 0
// (not for the fast path below).
constexpr std::array<char, 256> kDomainBytes = [] {
  std::array<char, 256> bytes{};
  for (char c = 'a'; c <= 'z'; ++c) bytes[static_cast<unsigned char>(c)] = c;
  for (char c = 'A'; c <= 'Z'; ++c) bytes[static_cast<unsigned char>(c)] = static_cast<char>(c - 'A' + 'a');
  for (char c = '0'; c <= '9'; ++c) bytes[static_cast<unsigned char>(c)] = c;
  bytes['-'] = '-';
  bytes['.'] = '.';
  return bytes;
}();

// Whether in[start, end) is an NR-LDH label.
bool PlainLabel(std::string_view in, std::size_t start, std::size_t end) {
  const std::size_t len = end - start;
  if (len == 0 || len > kMaxLabelBytes) return false;
  if (in[start] == '-' || in[end - 1] == '-') return false;
  return !(len >= 4 && in[start + 2] == '-' && in[start + 3] == '-');
}

// A name of NR-LDH labels only, with at least one letter or hyphen so that
// it cannot be an IPv4 literal.
bool FastDomain(std::string_view in, std::string& out) {
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  if (in.empty() || in.size() > kMaxPartBytes) return false;
  out = std::string(in);
  std::size_t labelStart = 0;
  bool nonDigit = false;  // a letter or hyphen keeps the name from being an IPv4 literal
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = kDomainBytes[static_cast<unsigned char>(in[i])];
    if (c == 0) return false;
    if (c == '.') {
      if (!PlainLabel(in, labelStart, i)) return false;
      labelStart = i + 1;
      continue;
    }
    nonDigit |= c < '0' || c > '9';
    out[i] = c;
  }
  return PlainLabel(in, labelStart, in.size()) && nonDigit;
}

// The resource part, by the fast path when it can.
std::optional<Error> PrepareResourceInto(std::string_view raw, std::string& out) {
  if (FastResource(raw, out)) return std::nullopt;
  auto resource = PrepareResource(raw);
  if (!resource) return std::move(resource.error());
  out = std::move(*resource);
  return std::nullopt;
}

}  // namespace

Result<Jid> Jid::Parse(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::string_view head = text.substr(0, slash);
  const std::size_t at = head.find('@');

  Result<Jid> result(std::in_place);
  Jid& jid = *result;
  if (at != std::string_view::npos) {
    const std::string_view raw = head.substr(0, at);
    if (!FastLocal(raw, jid.local_)) {
      auto local = PrepareLocal(raw);
      if (!local) return Fail(std::move(local.error()));
      jid.local_ = std::move(*local);
    }
  }
  const std::string_view rawDomain = at == std::string_view::npos ? head : head.substr(at + 1);
  if (!FastDomain(rawDomain, jid.domain_)) {
    auto domain = PrepareDomain(rawDomain);
    if (!domain) return Fail(std::move(domain.error()));
    jid.domain_ = std::move(*domain);
  }
  if (slash != std::string_view::npos) {
    if (auto err = PrepareResourceInto(text.substr(slash + 1), jid.resource_)) return Fail(std::move(*err));
  }
  return result;
}

Result<Jid> Jid::Parse(std::string_view text, std::string_view bareText, const Jid& bare) {
  const std::size_t slash = text.find('/');
  if (bareText.empty() || text.substr(0, slash) != bareText) return Parse(text);
  Result<Jid> result(std::in_place);
  result->local_ = bare.local_;
  result->domain_ = bare.domain_;
  if (slash != std::string_view::npos) {
    if (auto err = PrepareResourceInto(text.substr(slash + 1), result->resource_)) {
      return Fail(std::move(*err));
    }
  }
  return result;
}

Result<Jid> Jid::FromParts(std::string_view local, std::string_view domain, std::string_view resource) {
  Jid jid;
  if (!local.empty()) {
    auto prepared = PrepareLocal(local);
    if (!prepared) return Fail(std::move(prepared.error()));
    jid.local_ = std::move(*prepared);
  }
  auto preparedDomain = PrepareDomain(domain);
  if (!preparedDomain) return Fail(std::move(preparedDomain.error()));
  jid.domain_ = std::move(*preparedDomain);
  if (!resource.empty()) {
    auto prepared = PrepareResource(resource);
    if (!prepared) return Fail(std::move(prepared.error()));
    jid.resource_ = std::move(*prepared);
  }
  return jid;
}

std::string Jid::String() const {
  std::string out;
  out.reserve(local_.size() + domain_.size() + resource_.size() + 2);
  if (!local_.empty()) {
    out += local_;
    out += '@';
  }
  out += domain_;
  if (!resource_.empty()) {
    out += '/';
    out += resource_;
  }
  return out;
}

std::string Jid::BareString() const {
  std::string out;
  out.reserve(local_.size() + domain_.size() + 1);
  if (!local_.empty()) {
    out += local_;
    out += '@';
  }
  out += domain_;
  return out;
}

Jid Jid::Bare() const {
  Jid bare;
  bare.local_ = local_;
  bare.domain_ = domain_;
  return bare;
}

Result<Jid> Jid::WithResource(std::string_view resource) const {
  Jid jid = Bare();
  if (resource.empty()) return jid;
  auto prepared = PrepareResource(resource);
  if (!prepared) return Fail(std::move(prepared.error()));
  jid.resource_ = std::move(*prepared);
  return jid;
}

}  // namespace xmpp
