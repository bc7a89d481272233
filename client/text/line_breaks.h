#pragma once
// Chat text keeps its line breaks: in CommonMark a single line break inside
// a paragraph is a soft break, drawn as a space, so a pasted log would show
// as one paragraph. Chat clients draw it as a line break instead, which
// CommonMark allows.
#include <QString>

namespace zell {

// `markdown` with every soft break made a hard one (two trailing spaces),
// in paragraphs, list items and quotes alike. Lines of code blocks, fenced
// or indented, are left as they are.
QString SoftBreaksAsHard(const QString& markdown);

}  // namespace zell
