#include "xmpp/printable.h"

#include <algorithm>
#include <array>

namespace xmpp {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsC0OrDel(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A C1 control is U+0080..U+009F, in UTF-8 the lead byte 0xC2 and a second
// byte 0x80..0x9F.
bool IsC1At(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xc2 && i + 1 < s.size() &&
         static_cast<unsigned char>(s[i + 1]) >= 0x80 && static_cast<unsigned char>(s[i + 1]) <= 0x9f;
}

// One printable unit of `s` at `i`: its escaped or copied text and how many
// input bytes it covers. A UTF-8 sequence is one unit, so a cut between
// units never splits a character.
struct Unit {
  std::array<char, 8> text{};
  std::size_t size = 0;
  std::size_t consumed = 1;
};

Unit UnitAt(std::string_view s, std::size_t i, bool quoting) {
  Unit u;
  const auto c = static_cast<unsigned char>(s[i]);
  auto put = [&u](std::string_view t) {
    std::copy(t.begin(), t.end(), u.text.begin());
    u.size = t.size();
  };
  if (c == '\n') {
    put("\\n");
  } else if (c == '\r') {
    put("\\r");
  } else if (c == '\t') {
    put("\\t");
  } else if (IsC0OrDel(c)) {
    put("\\x");
    u.text[2] = kHex[c >> 4];
    u.text[3] = kHex[c & 0x0f];
    u.size = 4;
  } else if (IsC1At(s, i)) {
    const auto second = static_cast<unsigned char>(s[i + 1]);
    put("\\u00");
    u.text[4] = kHex[second >> 4];
    u.text[5] = kHex[second & 0x0f];
    u.size = 6;
    u.consumed = 2;
  } else if (quoting && (c == '"' || c == '\\')) {
    u.text[0] = '\\';
    u.text[1] = static_cast<char>(c);
    u.size = 2;
  } else {
    // A lead byte takes its continuation bytes along (at most three).
    std::size_t n = 1;
    if (c >= 0xc0) {
      while (n < 4 && i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xc0) == 0x80) ++n;
    }
    std::copy_n(s.begin() + static_cast<std::ptrdiff_t>(i), n, u.text.begin());
    u.size = n;
    u.consumed = n;
  }
  return u;
}

// The bytes that may begin a unit to escape: C0 controls, DEL and the lead
// byte of the C1 controls.
constexpr std::array<bool, 256> kMayEscape = [] {
  std::array<bool, 256> may{};
  for (int c = 0; c < 0x20; ++c) may[static_cast<std::size_t>(c)] = true;
  may[0x7f] = true;
  may[0xc2] = true;
  return may;
}();

// Whether `s` holds nothing to escape: the common case, copied in one go.
bool NeedsNoEscape(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (kMayEscape[c] && (c != 0xc2 || IsC1At(s, i))) return false;
  }
  return true;
}

}  // namespace

void AppendPrintable(std::string& out, std::string_view value) {
  if (NeedsNoEscape(value)) {
    out.append(value);
    return;
  }
  for (std::size_t i = 0; i < value.size();) {
    const Unit u = UnitAt(value, i, false);
    out.append(u.text.data(), u.size);
    i += u.consumed;
  }
}

std::string Printable(std::string_view value) {
  std::string out;
  AppendPrintable(out, value);
  return out;
}

namespace {

// Appends the units of `value` that fit in `maxBytes` of output; true when
// all of it fitted.
bool AppendUnitsWithin(std::string& out, std::string_view value, std::size_t maxBytes, bool quoting) {
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    const Unit u = UnitAt(value, i, quoting);
    if (written + u.size > maxBytes) return false;
    out.append(u.text.data(), u.size);
    written += u.size;
    i += u.consumed;
  }
  return true;
}

}  // namespace

void AppendPrintable(std::string& out, std::string_view value, std::size_t maxBytes) {
  if (!AppendUnitsWithin(out, value, maxBytes, false)) out.append("...");
}

std::string Quoted(std::string_view value, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(value.size(), maxBytes) + 5);
  out.push_back('"');
  const bool whole = AppendUnitsWithin(out, value, maxBytes, true);
  out.push_back('"');
  if (!whole) out.append("...");
  return out;
}

}  // namespace xmpp
