#pragma once
// Texts that others wrote (a server's error, a room's reason, an occupant's
// nickname) shown inside our own words: their directional controls are
// dropped, so an override cannot draw "gnp.exe" as "exe.png", and a text
// that holds right-to-left letters becomes a bidi isolate, so it cannot
// reorder the words around it. Any thread.
#include <QString>
#include <string>

namespace zell {

// `text` without the embeddings, overrides, isolates and marks that set
// the direction of what follows them (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069).
QString WithoutDirectionalControls(const QString& text);

// WithoutDirectionalControls(text), between U+2068 (first strong isolate)
// and U+2069 when it holds a right-to-left character; a text of
// left-to-right and neutral characters alone draws the same without them
// and is left as it is.
QString IsolatedText(const QString& text);
QString IsolatedText(const std::string& utf8);

}  // namespace zell
