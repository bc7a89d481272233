#pragma once
// Chat text keeps its line breaks: in CommonMark a single line break inside
// a paragraph is a soft break, drawn as a space, so a pasted log would show
// as one paragraph. Chat clients draw it as a line break instead, which
// CommonMark allows. Likewise a quote ends at the first line that does not
// start with '>', where CommonMark would go on with the quoted paragraph
// (its lazy continuation): a reply's quoted lines would take in the answer.
#include <QString>

namespace zell {

// `markdown` with every soft break made a hard one (two trailing spaces),
// in paragraphs, list items and quotes alike. Lines of code blocks, fenced
// or indented, are left as they are. Before a line with fewer quote markers
// than the one above it (and not blank), a line with only its markers ends
// the deeper quotes.
QString SoftBreaksAsHard(const QString& markdown);

}  // namespace zell
