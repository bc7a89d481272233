#pragma once
// A room's subject as this client shows it: one line, bounded, plain text.
// The subject is whatever an occupant with the right wrote: its control
// characters are dropped (line breaks and tabs become spaces), it is cut to
// kMaxSubjectChars, and it is isolated from the words around it
// (base/isolate.h). Any thread.
#include <QString>
#include <string>

namespace zell {

inline constexpr qsizetype kMaxSubjectChars = 300;

// `utf8` as one bounded line of plain text, isolated; empty for a subject
// that holds nothing printable.
QString SubjectLineText(const std::string& utf8);

// `text` with every ASCII punctuation character escaped, so that the
// Markdown reader shows it as written.
QString WithoutMarkdown(const QString& text);

}  // namespace zell
