/*
 * Measures how much of a text, from its start, stays within limits on lines, on marks in all and
 * on marks per paragraph, in one pass.
 */
#include "conversation/markdown_budget.h"

namespace zell {
namespace {

// Characters whose runs the reader turns into spans, escapes, entities,
// autolinks, links or images (and quotes, which '>' also opens).
bool IsMark(char16_t c) {
  switch (c) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'~':
    case u'&':
    case u'<':
    case u'>':
    case u'[':
    case u']':
    case u'!':
    case u'|':
      return true;
    default:
      return false;
  }
}

bool IsBlank(QStringView line) {
  for (QChar c : line) {
    if (c != u' ' && c != u'\t' && c != u'\r') return false;
  }
  return true;
}

}  // namespace

qsizetype ReaderPrefixLength(QStringView text, const MarkdownBudget& budget) {
  int marks = 0;
  int paragraphMarks = 0;
  int lines = 0;
  bool paragraphStart = true;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    const QStringView line = text.sliced(start, end - start);
    // Blank lines count too. With a limit of 3, the fourth line returns its own start.
    if (++lines > budget.lines) return start;
    if (IsBlank(line)) {
      paragraphMarks = 0;
      paragraphStart = true;
    } else {
      for (qsizetype i = 0; i < line.size(); ++i) {
        if (!IsMark(line[i].unicode())) continue;
        if (++marks <= budget.marks && ++paragraphMarks <= budget.marksPerParagraph) continue;
        // In a paragraph's first line the cut falls at the mark itself, later at the line's start.
        // With 2 marks allowed per paragraph, "a*b*c*" is cut at 5.
        return paragraphStart ? start + i : start;
      }
      paragraphStart = false;
    }
    // After a last line without a newline this is one past the size, which ends the loop.
    start = end + 1;
  }
  return text.size();
}

}  // namespace zell
