/*
 * Writes and reads one-line JSON objects as plain strings. For reading, JsonField calls
 * ParseJsonObject, which moves a Reader over the line once, decoding string values and cutting
 * other values out as raw text. The value's type is not kept, so the string "1" and the number 1
 * both come back as 1. For writing, JsonObject quotes the keys itself but inserts the values as
 * given.
 */
#include "support/json_line.h"

#include <cstdint>
#include <cstdio>

namespace zelltest {
namespace {

// The code point's size picks one to four bytes. The first byte carries the length mark and the
// top bits, and each following byte carries six bits under the mark 0x80.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For U+00E9, 0xE9 >> 6 is 3 and the low six bits are 0x29, which gives the bytes C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A cursor over one line of JSON; every Parse* leaves pos after what it read
// and returns false on malformed input.
struct Reader {
  // A view only: the line's text must outlive the Reader.
  std::string_view s;
  size_t pos = 0;

  void SkipSpace() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n')) ++pos;
  }

  // Reads exactly four digits, so 00e9 gives 0xE9. After a bad digit pos and value are left part
  // way, and the callers give up the whole parse.
  bool Hex4(uint32_t& value) {
    if (pos + 4 > s.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s[pos++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Expects pos on the opening quote and appends to out without clearing it, so callers pass an
  // empty string. Input that ends before the closing quote fails.
  bool ParseString(std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    while (pos < s.size()) {
      char c = s[pos++];
      if (c == '"') return true;
      // Bytes other than quote and backslash are copied as they are, so UTF-8 text passes through
      // unchanged.
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos >= s.size()) return false;
      char e = s[pos++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && pos + 1 < s.size() && s[pos] == '\\' && s[pos + 1] == 'u') {
            pos += 2;
            uint32_t low = 0;
            if (!Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Any value, skipped; strings inside nested values are honoured.
  bool SkipValue() {
    SkipSpace();
    if (pos >= s.size()) return false;
    if (s[pos] == '"') {
      std::string ignored;
      return ParseString(ignored);
    }
    if (s[pos] == '{' || s[pos] == '[') {
      // Braces and brackets share one count: {"a":[1]} takes it through 1, 2, 1 and 0, and the
      // value ends at 0.
      int depth = 0;
      while (pos < s.size()) {
        char c = s[pos];
        // Strings are read whole so that a brace inside one does not count. pos has not moved yet,
        // because ParseString needs the opening quote.
        if (c == '"') {
          std::string ignored;
          if (!ParseString(ignored)) return false;
          continue;
        }
        ++pos;
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    while (pos < s.size() && s[pos] != ',' && s[pos] != '}' && s[pos] != ']') ++pos;
    // A bare value is not checked as a number or literal. pos rests on the delimiter, or at the
    // end of the line, for the caller to test.
    return true;
  }
};

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall under the control
    // character test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    // A size above 1 means a field already follows the opening brace, so the first field gets no
    // comma and an empty list gives {}.
    if (out.size() > 1) out += ",";
    out += JsonQuote(key) + ":" + value;
  }
  return out + "}";
}

std::optional<std::map<std::string, std::string>> ParseJsonObject(std::string_view line) {
  Reader r{line};
  r.SkipSpace();
  if (r.pos >= line.size() || line[r.pos] != '{') return std::nullopt;
  ++r.pos;
  std::map<std::string, std::string> out;
  r.SkipSpace();
  // The loop below demands a key, so the empty object is handled first; for the same reason a
  // comma before the closing brace is refused.
  if (r.pos < line.size() && line[r.pos] == '}') return out;
  for (;;) {
    r.SkipSpace();
    std::string key;
    if (!r.ParseString(key)) return std::nullopt;
    r.SkipSpace();
    if (r.pos >= line.size() || line[r.pos] != ':') return std::nullopt;
    ++r.pos;
    r.SkipSpace();
    std::string value;
    if (r.pos < line.size() && line[r.pos] == '"') {
      if (!r.ParseString(value)) return std::nullopt;
    } else {
      size_t start = r.pos;
      if (!r.SkipValue()) return std::nullopt;
      // SkipValue stops at the delimiter, so in {"n": 12 ,"m":3} the cut text is 12 with a space
      // after it, which is then trimmed.
      value = std::string(line.substr(start, r.pos - start));
      while (!value.empty() && value.back() == ' ') value.pop_back();
    }
    // When a key appears twice, the later value wins.
    out[key] = std::move(value);
    r.SkipSpace();
    if (r.pos >= line.size()) return std::nullopt;
    // Parsing ends at the closing brace; text after it is not looked at.
    if (line[r.pos] == '}') return out;
    if (line[r.pos] != ',') return std::nullopt;
    ++r.pos;
  }
}

// Parses the whole line on each call. Callers that must tell a missing member from an empty string
// need ParseJsonObject instead.
std::string JsonField(std::string_view line, std::string_view key) {
  auto object = ParseJsonObject(line);
  if (!object) return {};
  auto it = object->find(std::string(key));
  return it == object->end() ? std::string() : it->second;
}

}  // namespace zelltest
