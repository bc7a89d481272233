#pragma once
// Most chat lines hold no Markdown, or only a word in bold, in italics or
// as code. For those the Markdown reader's work comes to one paragraph
// with a block per line, the text as it is and a few words in another
// format, which can be built directly at a fraction of the cost.
#include <QStringView>
#include <optional>
#include <vector>

namespace zell {

// A piece of a simple text: words as they are, one word marked as bold
// (**word**), italic (*word* or _word_) or code (`word`), without its
// marks, or the break between two lines.
struct SimpleRun {
  enum class Kind { Plain, Strong, Emphasis, Code, LineBreak };
  Kind kind;
  QStringView text;  // empty for a line break
};

// The runs of `text` when CommonMark (without HTML, as messages are read)
// reads it as one paragraph of plain lines in which only whole words, set
// off by spaces or the ends of a line, are marked; nothing otherwise: a
// character that could start or end any other span, an escape or an
// entity, a line that could open a block (a list, quote, heading, code,
// rule or underline), a blank line, a space at either end of a line, a
// control character. Decided conservatively: a text turned down only
// takes the reader's longer way.
std::optional<std::vector<SimpleRun>> ReadSimpleText(QStringView text);

}  // namespace zell
