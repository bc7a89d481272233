#include "text/simple_text.h"

#include <QChar>

namespace zell {
namespace {

// Characters that take part in spans, escapes, entities, autolinks, link
// references or tables wherever they stand.
bool IsSyntax(char16_t c) {
  switch (c) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'&':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'~':
    case u'|':
      return true;
    default:
      return false;
  }
}

// Characters the reader (or the UTF-8 it reads) treats apart from text:
// controls (tabs, carriage returns, null), a byte order mark, the Unicode
// line and paragraph separators, and surrogates without their pair.
bool IsOdd(QStringView text, qsizetype i) {
  const char16_t c = text[i].unicode();
  if (c < 0x20 || c == 0x7f || c == 0xfeff || c == 0x2028 || c == 0x2029) return true;
  if (QChar::isHighSurrogate(c)) return i + 1 == text.size() || !QChar::isLowSurrogate(text[i + 1].unicode());
  if (QChar::isLowSurrogate(c)) return i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode());
  return false;
}

// A line may open a block only with a space, a tab, a list or quote marker,
// a heading's '#', a fence, a rule or setext underline ('-', '=', '*', '_')
// or a number followed by '.' or ')'. Lines starting with a letter, a
// character beyond ASCII or punctuation none of these use open none, and
// so does one starting with digits unless '.' or ')' follows them. A
// marked word ("*a*", "_a_", "`a`", "**a**") opens none either.
bool StartsPlainly(QStringView line) {
  const char16_t first = line.front().unicode();
  if (first >= 0x80) return true;
  if (first >= u'0' && first <= u'9') {
    qsizetype digits = 0;
    while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9') ++digits;
    return digits == line.size() || (line[digits] != u'.' && line[digits] != u')');
  }
  if ((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z')) return true;
  switch (first) {
    case u'"':
    case u'\'':
    case u'(':
    case u')':
    case u',':
    case u'.':
    case u':':
    case u';':
    case u'?':
    case u'!':
    case u'@':
    case u'$':
    case u'%':
    case u'^':
    case u'/':
    case u'{':
    case u'}':
    case u'*':
    case u'_':
    case u'`':
      return true;
    default:
      return false;
  }
}

// `word` (no spaces in it) as a marked word: its marks on both ends around
// text that holds neither syntax nor whitespace at its ends, so the marks
// can only pair with each other.
std::optional<SimpleRun> MarkedWord(QStringView word) {
  struct Mark {
    QStringView mark;
    SimpleRun::Kind kind;
  };
  static constexpr Mark kMarks[] = {{u"**", SimpleRun::Kind::Strong},
                                    {u"*", SimpleRun::Kind::Emphasis},
                                    {u"_", SimpleRun::Kind::Emphasis},
                                    {u"`", SimpleRun::Kind::Code}};
  for (const Mark& m : kMarks) {
    if (word.size() <= 2 * m.mark.size() || !word.startsWith(m.mark) || !word.endsWith(m.mark)) continue;
    const QStringView inner = word.sliced(m.mark.size(), word.size() - 2 * m.mark.size());
    if (inner.front().isSpace() || inner.back().isSpace()) return std::nullopt;
    for (qsizetype i = 0; i < inner.size(); ++i) {
      if (IsSyntax(inner[i].unicode()) || IsOdd(inner, i)) return std::nullopt;
    }
    return SimpleRun{m.kind, inner};
  }
  return std::nullopt;
}

// Appends the runs of one line; false when it is not simple.
bool ReadLine(QStringView line, std::vector<SimpleRun>& runs) {
  // Empty lines end paragraphs (a trailing one included); spaces at either
  // end of a line are dropped or make a break.
  if (line.isEmpty() || line.front() == u' ' || line.back() == u' ' || !StartsPlainly(line)) return false;
  qsizetype plainFrom = 0;
  qsizetype at = 0;
  while (at < line.size()) {
    const qsizetype space = line.indexOf(u' ', at);
    const qsizetype end = space < 0 ? line.size() : space;
    const QStringView word = line.sliced(at, end - at);
    bool plain = true;
    for (qsizetype i = 0; i < word.size() && plain; ++i) plain = !IsSyntax(word[i].unicode()) && !IsOdd(word, i);
    if (!plain) {
      const std::optional<SimpleRun> marked = MarkedWord(word);
      if (!marked) return false;
      if (at > plainFrom) runs.push_back({SimpleRun::Kind::Plain, line.sliced(plainFrom, at - plainFrom)});
      runs.push_back(*marked);
      plainFrom = end;
    }
    at = end + 1;
  }
  if (line.size() > plainFrom) runs.push_back({SimpleRun::Kind::Plain, line.sliced(plainFrom)});
  return true;
}

}  // namespace

std::optional<std::vector<SimpleRun>> ReadSimpleText(QStringView text) {
  std::vector<SimpleRun> runs;
  qsizetype lineStart = 0;
  for (;;) {
    const qsizetype end = text.indexOf(u'\n', lineStart);
    if (!ReadLine(text.sliced(lineStart, (end < 0 ? text.size() : end) - lineStart), runs)) return std::nullopt;
    if (end < 0) return runs;
    runs.push_back({SimpleRun::Kind::LineBreak, {}});
    lineStart = end + 1;
  }
}

}  // namespace zell
