#pragma once
// The Markdown reader's time grows with the square of the spans, escapes,
// entities and links of one paragraph and of the items of one list, so a
// hostile message of a few kilobytes would hold the UI thread for
// seconds. It is given a bounded leading part of a message; the rest is
// shown as plain text.
#include <QStringView>

namespace zell {

// What the reader may be given of one message.
struct MarkdownBudget {
  // Characters that may open or close a span, an escape, an entity, an
  // autolink or a link, in one paragraph (lines between blank lines) and
  // in the whole text.
  int marksPerParagraph = 200;
  int marks = 1000;
  // Blocks in the whole text: one a line, and one more for each list
  // item marker that opens a line (a line may open lists in lists).
  int blocks = 1000;
};

// The length of the leading part of `text` that stays within `budget`:
// the whole text when it does; else it ends at the start of the line
// that goes over, or, for the first line of a paragraph, just before the
// mark or list marker that does, so a single long line still keeps its
// first marks.
qsizetype ReaderPrefixLength(QStringView text, const MarkdownBudget& budget = {});

}  // namespace zell
