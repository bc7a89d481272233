#include "text/markdown_budget.h"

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
    if (c != u' ' && c != u'\t') return false;
  }
  return true;
}

// Lines end, for the reader, at a line feed, a carriage return, or both.
qsizetype LineEnd(QStringView text, qsizetype start) {
  qsizetype end = start;
  while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
  return end;
}

qsizetype NextLine(QStringView text, qsizetype end) {
  if (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') return end + 2;
  return end + 1;
}

// Where the list item marker ("-", "+", "*", or up to nine digits and "."
// or ")", then a space or the line's end) at `i` ends; `i` when there is
// none. A line may open a list in a list this way as often as it has
// markers.
qsizetype ListMarkerEnd(QStringView line, qsizetype i) {
  qsizetype end = i;
  const char16_t c = line[i].unicode();
  if (c == u'-' || c == u'+' || c == u'*') {
    end = i + 1;
  } else {
    while (end < line.size() && end - i < 9 && line[end] >= u'0' && line[end] <= u'9') ++end;
    if (end == i || end == line.size() || (line[end] != u'.' && line[end] != u')')) return i;
    ++end;
  }
  if (end < line.size() && line[end] != u' ' && line[end] != u'\t') return i;
  return end;
}

}  // namespace

qsizetype ReaderPrefixLength(QStringView text, const MarkdownBudget& budget) {
  int marks = 0;
  int paragraphMarks = 0;
  int blocks = 0;
  bool paragraphStart = true;
  qsizetype start = 0;
  while (start < text.size()) {
    const qsizetype end = LineEnd(text, start);
    const QStringView line = text.sliced(start, end - start);
    // A budget that runs out in the first line of a paragraph ends the
    // part read just there; in a later line, at the line's start.
    const auto cut = [&](qsizetype i) { return paragraphStart ? start + i : start; };
    if (++blocks > budget.blocks) return start;
    if (IsBlank(line)) {
      paragraphMarks = 0;
      paragraphStart = true;
      start = NextLine(text, end);
      continue;
    }
    // The blocks the line's leading list markers open, one in another.
    // Its leading quote markers cost the reader little, however deep
    // they nest, and count for nothing.
    qsizetype i = 0;
    for (;;) {
      while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
      if (i == line.size()) break;
      if (line[i] == u'>') {
        ++i;
        continue;
      }
      const qsizetype marker = ListMarkerEnd(line, i);
      if (marker == i) break;
      if (++blocks > budget.blocks) return cut(i);
      i = marker;
    }
    for (; i < line.size(); ++i) {
      if (!IsMark(line[i].unicode())) continue;
      if (++marks <= budget.marks && ++paragraphMarks <= budget.marksPerParagraph) continue;
      return cut(i);
    }
    paragraphStart = false;
    start = NextLine(text, end);
  }
  return text.size();
}

}  // namespace zell
