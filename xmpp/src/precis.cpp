// PRECIS profiles over ICU. ASCII input takes a table-free fast path, since
// every stanza's to/from goes through here; everything else is decoded to
// code points, mapped and normalised with ICU, and checked code point by
// code point against the derived property rules of RFC 8264 section 8.
#include "precis.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace xmpp::precis {
namespace {

using CodePoints = std::vector<UChar32>;

// The derived property of a code point. FreeformOnly stands for
// "ID_DIS or FREE_PVAL": refused by IdentifierClass, allowed by FreeformClass.
enum class Property { Pvalid, FreeformOnly, ContextJ, ContextO, Disallowed, Unassigned };

// At least four hex digits: 0x41 gives "U+0041", 0x10FFFF gives "U+10FFFF". The longest code point
// needs 9 bytes with the terminator, so the buffer has room.
std::string CodePointName(UChar32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// The exceptions of RFC 5892 section 2.6, which take precedence over every
// other rule.
std::optional<Property> Exception(UChar32 c) {
  // Derive would class many of these differently by category: U+0640 is a modifier letter and
  // would come out as Pvalid.
  switch (c) {
    case 0x00DF: case 0x03C2: case 0x06FD: case 0x06FE: case 0x0F0B: case 0x3007:
      return Property::Pvalid;
    case 0x00B7: case 0x0375: case 0x05F3: case 0x05F4: case 0x30FB:
      return Property::ContextO;
    case 0x0640: case 0x07FA: case 0x302E: case 0x302F: case 0x303B:
      return Property::Disallowed;
    default:
      break;
  }
  // Both ranges are decimal digits and would derive as Pvalid. ContextO sends them to
  // ContextOAllowed, which refuses a string that mixes the two sets.
  if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9)) return Property::ContextO;
  if (c >= 0x3031 && c <= 0x3035) return Property::Disallowed;
  return std::nullopt;
}

// toNFKC(c) != c.
bool HasCompat(UChar32 c, const icu::Normalizer2& nfkc) {
  UErrorCode status = U_ZERO_ERROR;
  bool normalized = nfkc.isNormalized(icu::UnicodeString(c), status);
  // An ICU failure counts as having a compatibility form, so the doubt leads to the stricter
  // FreeformOnly instead of Pvalid.
  return U_FAILURE(status) || !normalized;
}

// The first matching test wins, so the order is part of the rule: several later tests would give
// another answer for characters caught earlier.
Property Derive(UChar32 c, const icu::Normalizer2& nfkc) {
  if (auto e = Exception(c)) return *e;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  // Noncharacters such as U+FFFE also have the category "unassigned". They are let through here so
  // that the test further down reports them as Disallowed.
  if (category == U_UNASSIGNED && !u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT)) {
    return Property::Unassigned;
  }
  // Printable ASCII is valid whatever its category; '!' would otherwise end as FreeformOnly. The
  // space, 0x20, lies outside the range and does become FreeformOnly.
  if (c >= 0x21 && c <= 0x7E) return Property::Pvalid;
  // Must precede the default-ignorable test, which also matches U+200C and U+200D and would refuse
  // them before their context is looked at.
  if (u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL)) return Property::ContextJ;
  // Conjoining jamo are letters to the category switch, hence the earlier test. Precomposed
  // syllables have other type values and go on.
  switch (u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE)) {
    case U_HST_LEADING_JAMO: case U_HST_VOWEL_JAMO: case U_HST_TRAILING_JAMO:
      return Property::Disallowed;
    default:
      break;
  }
  if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
      u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT)) {
    return Property::Disallowed;
  }
  if (category == U_CONTROL_CHAR) return Property::Disallowed;
  // Comes before the category switch because many such characters are letters: the ligature U+FB01
  // is a lowercase letter, but NFKC turns it into "fi", so identifiers may not hold it.
  if (HasCompat(c, nfkc)) return Property::FreeformOnly;
  switch (category) {
    case U_LOWERCASE_LETTER: case U_UPPERCASE_LETTER: case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER: case U_MODIFIER_LETTER: case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
      return Property::Pvalid;
    case U_TITLECASE_LETTER: case U_LETTER_NUMBER: case U_OTHER_NUMBER: case U_ENCLOSING_MARK:
    case U_SPACE_SEPARATOR:
    case U_MATH_SYMBOL: case U_CURRENCY_SYMBOL: case U_MODIFIER_SYMBOL: case U_OTHER_SYMBOL:
    case U_CONNECTOR_PUNCTUATION: case U_DASH_PUNCTUATION: case U_START_PUNCTUATION:
    case U_END_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return Property::FreeformOnly;
    // Among others, format characters, private use, surrogates and the line and paragraph
    // separators end here.
    default:
      return Property::Disallowed;
  }
}

int JoiningType(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_JOINING_TYPE); }
// The canonical combining class that Unicode gives to viramas.
constexpr std::uint8_t kVirama = 9;

// RFC 5892 appendix A.1 and A.2 (zero width non-joiner and joiner).
bool ContextJAllowed(const CodePoints& s, std::size_t i) {
  // Directly after a virama both joiners are allowed. Without one, U+200D is refused at the next
  // line and only U+200C gets the joining test.
  if (i > 0 && u_getCombiningClass(s[i - 1]) == kVirama) return true;
  if (s[i] != 0x200C) return false;
  bool joinsLeft = false;
  // Walks from i - 1 down to 0; the decrement inside the condition keeps the unsigned index from
  // wrapping, and i == 0 skips the loop. Transparent characters are passed over, and the nearest
  // other one decides.
  for (std::size_t j = i; j-- > 0;) {
    const int t = JoiningType(s[j]);
    if (t == U_JT_TRANSPARENT) continue;
    joinsLeft = t == U_JT_LEFT_JOINING || t == U_JT_DUAL_JOINING;
    break;
  }
  if (!joinsLeft) return false;
  // The mirror image to the right. Running off the end, with nothing or only transparent
  // characters there, means nothing joins.
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    const int t = JoiningType(s[j]);
    if (t == U_JT_TRANSPARENT) continue;
    return t == U_JT_RIGHT_JOINING || t == U_JT_DUAL_JOINING;
  }
  return false;
}

UScriptCode Script(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode code = uscript_getScript(c, &status);
  // On failure the result equals none of the scripts the callers compare with, so the context rule
  // fails.
  return U_FAILURE(status) ? USCRIPT_INVALID_CODE : code;
}

bool Contains(const CodePoints& s, UChar32 lo, UChar32 hi) {
  for (UChar32 c : s) {
    if (c >= lo && c <= hi) return true;
  }
  return false;
}

// RFC 5892 appendix A.3 to A.9.
bool ContextOAllowed(const CodePoints& s, std::size_t i) {
  const UChar32 c = s[i];
  const bool hasBefore = i > 0;
  const bool hasAfter = i + 1 < s.size();
  switch (c) {
    case 0x00B7:  // middle dot, only in "l·l"
      return hasBefore && hasAfter && s[i - 1] == 0x6C && s[i + 1] == 0x6C;
    case 0x0375:  // Greek lower numeral sign
      return hasAfter && Script(s[i + 1]) == USCRIPT_GREEK;
    case 0x05F3: case 0x05F4:  // Hebrew geresh and gershayim
      return hasBefore && Script(s[i - 1]) == USCRIPT_HEBREW;
    case 0x30FB:  // katakana middle dot
      // One kana or Han character anywhere in the string is enough. The dot's own script is
      // Common, so a string of dots alone is refused.
      for (UChar32 other : s) {
        const UScriptCode sc = Script(other);
        if (sc == USCRIPT_HIRAGANA || sc == USCRIPT_KATAKANA || sc == USCRIPT_HAN) return true;
      }
      return false;
    default:
      break;
  }
  // U+0661 next to U+06F1 is refused from either side; each set may mix with ASCII digits.
  if (c >= 0x0660 && c <= 0x0669) return !Contains(s, 0x06F0, 0x06F9);
  if (c >= 0x06F0 && c <= 0x06F9) return !Contains(s, 0x0660, 0x0669);
  return false;
}

// Checks every code point against IdentifierClass or FreeformClass.
std::optional<std::string> CheckClass(const CodePoints& s, bool freeform, const icu::Normalizer2& nfkc) {
  // Reports the first offending character only. An empty string passes, so callers test for that
  // themselves. The context rules apply to both classes; `freeform` changes only the FreeformOnly
  // case.
  for (std::size_t i = 0; i < s.size(); ++i) {
    switch (Derive(s[i], nfkc)) {
      case Property::Pvalid:
        break;
      case Property::FreeformOnly:
        if (!freeform) return "contains disallowed character " + CodePointName(s[i]);
        break;
      case Property::ContextJ:
        if (!ContextJAllowed(s, i)) return "contains character " + CodePointName(s[i]) + " out of context";
        break;
      case Property::ContextO:
        if (!ContextOAllowed(s, i)) return "contains character " + CodePointName(s[i]) + " out of context";
        break;
      case Property::Disallowed:
        return "contains disallowed character " + CodePointName(s[i]);
      case Property::Unassigned:
        return "contains unassigned code point " + CodePointName(s[i]);
    }
  }
  return std::nullopt;
}

bool IsRtl(UCharDirection d) { return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC; }

// The Bidi rule of RFC 5893 section 2, for strings that contain
// right-to-left characters.
bool BidiRuleHolds(const CodePoints& s) {
  bool anyRtl = false;
  for (UChar32 c : s) {
    const UCharDirection d = u_charDirection(c);
    // Arabic digits trigger the rule but cannot open a string: one made up of U+0661 alone fails
    // at the test of the first character.
    if (IsRtl(d) || d == U_ARABIC_NUMBER) anyRtl = true;
  }
  if (!anyRtl) return true;
  // front() needs a non-empty string, which anyRtl being true guarantees.
  const UCharDirection first = u_charDirection(s.front());
  if (!IsRtl(first)) return false;  // a left-to-right string may not hold RTL characters
  bool european = false, arabic = false;
  for (UChar32 c : s) {
    switch (u_charDirection(c)) {
      case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_EUROPEAN_NUMBER_SEPARATOR:
      case U_COMMON_NUMBER_SEPARATOR: case U_EUROPEAN_NUMBER_TERMINATOR: case U_OTHER_NEUTRAL:
      case U_BOUNDARY_NEUTRAL: case U_DIR_NON_SPACING_MARK:
        break;
      case U_EUROPEAN_NUMBER:
        european = true;
        break;
      case U_ARABIC_NUMBER:
        arabic = true;
        break;
      // Left-to-right letters land here, so a Hebrew word with a Latin letter in it is refused.
      default:
        return false;
    }
  }
  if (european && arabic) return false;
  // Looks for the last character that is not a non-spacing mark. The first character is known to
  // be right-to-left, so the search stops there at the latest.
  for (std::size_t i = s.size(); i-- > 0;) {
    const UCharDirection d = u_charDirection(s[i]);
    if (d == U_DIR_NON_SPACING_MARK) continue;
    return IsRtl(d) || d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER;
  }
  return false;
}

std::expected<CodePoints, std::string> Decode(std::string_view utf8) {
  CodePoints out;
  // A code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    // The macro itself advances i past the sequence, which is why the loop has no increment, and
    // sets c negative for an ill-formed one.
    U8_NEXT(p, i, length, c);
    if (c < 0) return std::unexpected<std::string>("is not valid UTF-8");
    out.push_back(c);
  }
  return out;
}

icu::UnicodeString ToUnicode(const CodePoints& s) {
  icu::UnicodeString u;
  for (UChar32 c : s) u.append(c);
  return u;
}

CodePoints FromUnicode(const icu::UnicodeString& u) {
  CodePoints out;
  out.reserve(static_cast<std::size_t>(u.length()));
  // Steps by code point, not by UTF-16 unit: a character above U+FFFF takes two units, so the
  // index moves from 0 to 2.
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(u.char32At(i));
  return out;
}

std::string Encode(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// nfc composes the output. nfkc only serves HasCompat as a test; no text is ever converted to
// NFKC.
struct Normalizers {
  const icu::Normalizer2* nfc = nullptr;
  const icu::Normalizer2* nfkc = nullptr;
};

// ICU owns and caches these instances for the life of the process.
std::optional<Normalizers> GetNormalizers() {
  UErrorCode status = U_ZERO_ERROR;
  Normalizers n;
  n.nfc = icu::Normalizer2::getNFCInstance(status);
  n.nfkc = icu::Normalizer2::getNFKCInstance(status);
  // One check covers both calls, since ICU functions do nothing when handed a status that already
  // holds a failure.
  if (U_FAILURE(status)) return std::nullopt;
  return n;
}

const std::string kNoUnicodeData = "cannot be prepared: Unicode data unavailable";

// Replaces fullwidth and halfwidth characters by their decomposition.
CodePoints MapWidth(const CodePoints& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  CodePoints out;
  out.reserve(s.size());
  for (UChar32 c : s) {
    const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    icu::UnicodeString mapped;
    // The status comes first because nfkd is unusable after a failure. U+FF21 becomes "A"; other
    // compatibility characters, such as ligatures, stay as they are for the class check to judge.
    if (U_SUCCESS(status) && (type == U_DT_WIDE || type == U_DT_NARROW) &&
        nfkd->getRawDecomposition(c, mapped)) {
      for (UChar32 m : FromUnicode(mapped)) out.push_back(m);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::expected<icu::UnicodeString, std::string> Nfc(const icu::Normalizer2& nfc, const icu::UnicodeString& u) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = nfc.normalize(u, status);
  if (U_FAILURE(status)) return std::unexpected(kNoUnicodeData);
  return out;
}

}  // namespace

// Yields the lowercase, NFC form of a username or the reason it is refused, worded to follow a
// subject ("must not be empty"). ASCII needs neither normalisation nor the Bidi rule, so its path
// only refuses controls and space and lowers A to Z. Punctuation such as '@' passes.
std::expected<std::string, std::string> UsernameCaseMapped(std::string_view utf8) {
  if (utf8.empty()) return std::unexpected<std::string>("must not be empty");
  if (IsAscii(utf8)) {
    std::string out(utf8);
    for (char& ch : out) {
      const auto c = static_cast<unsigned char>(ch);
      if (c <= 0x20 || c == 0x7F) return std::unexpected("contains disallowed character " + CodePointName(c));
      if (c >= 'A' && c <= 'Z') ch = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  auto decoded = Decode(utf8);
  if (!decoded) return std::unexpected(decoded.error());
  auto normalizers = GetNormalizers();
  if (!normalizers) return std::unexpected(kNoUnicodeData);

  // Has to precede the class check: U+FF21 has a compatibility form and would be refused, while
  // its mapping "A" passes and is lowered to "a".
  const CodePoints widthMapped = MapWidth(*decoded);
  if (auto bad = CheckClass(widthMapped, false, *normalizers->nfkc)) return std::unexpected(*bad);
  icu::UnicodeString lower = ToUnicode(widthMapped);
  // The root locale keeps the result independent of the machine's settings; under Turkish rules
  // "I" would become a dotless i.
  lower.toLower(icu::Locale::getRoot());
  auto composed = Nfc(*normalizers->nfc, lower);
  if (!composed) return std::unexpected(composed.error());
  const CodePoints result = FromUnicode(*composed);
  if (result.empty()) return std::unexpected<std::string>("must not be empty");
  // The first check saw the text before lowercasing and composition, which can bring in other
  // characters and neighbours. This one covers what is actually returned.
  if (auto bad = CheckClass(result, false, *normalizers->nfkc)) return std::unexpected(*bad);
  if (!BidiRuleHolds(result)) return std::unexpected<std::string>("violates the bidirectional text rule");
  return Encode(*composed);
}

// Keeps case and width, so "A" and "a" stay distinct. Plain spaces are allowed, also at the ends,
// and ASCII input comes back unchanged.
std::expected<std::string, std::string> OpaqueString(std::string_view utf8) {
  if (utf8.empty()) return std::unexpected<std::string>("must not be empty");
  if (IsAscii(utf8)) {
    for (const char ch : utf8) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c == 0x7F) return std::unexpected("contains disallowed character " + CodePointName(c));
    }
    return std::string(utf8);
  }
  auto decoded = Decode(utf8);
  if (!decoded) return std::unexpected(decoded.error());
  auto normalizers = GetNormalizers();
  if (!normalizers) return std::unexpected(kNoUnicodeData);

  if (auto bad = CheckClass(*decoded, true, *normalizers->nfkc)) return std::unexpected(*bad);
  CodePoints spaced = std::move(*decoded);
  for (UChar32& c : spaced) {
    // U+00A0 and U+3000, for example, become a plain space. FreeformClass accepts them, so the
    // check before this loop lets them through.
    if (c != 0x20 && u_charType(c) == U_SPACE_SEPARATOR) c = 0x20;
  }
  auto composed = Nfc(*normalizers->nfc, ToUnicode(spaced));
  if (!composed) return std::unexpected(composed.error());
  const CodePoints result = FromUnicode(*composed);
  if (result.empty()) return std::unexpected<std::string>("must not be empty");
  if (auto bad = CheckClass(result, true, *normalizers->nfkc)) return std::unexpected(*bad);
  return Encode(*composed);
}

// Maps without judging: apart from invalid UTF-8 or an ICU failure nothing is refused, so
// controls, spaces and disallowed characters come through. Callers must validate the result
// themselves.
std::expected<std::string, std::string> MapDomainName(std::string_view utf8) {
  if (IsAscii(utf8)) {
    std::string out(utf8);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  auto decoded = Decode(utf8);
  if (!decoded) return std::unexpected(decoded.error());
  auto normalizers = GetNormalizers();
  if (!normalizers) return std::unexpected(kNoUnicodeData);
  // Width mapping also turns the fullwidth full stop U+FF0E into ".", so the result can have more
  // label separators than the input seemed to have.
  icu::UnicodeString lower = ToUnicode(MapWidth(*decoded));
  lower.toLower(icu::Locale::getRoot());
  auto composed = Nfc(*normalizers->nfc, lower);
  if (!composed) return std::unexpected(composed.error());
  return Encode(*composed);
}

}  // namespace xmpp::precis
