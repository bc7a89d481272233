#pragma once
// A row as a screen reader says it: who wrote it and when, its text as a
// reader would say it (no Markdown marks, links by their text), then what
// the eye sees around the text: the picture, the edited mark, the failure
// to send and the reactions. Read only when an assistive client asks for
// it, which it does for the rows it shows. UI thread only (it builds a text
// document).
#include <QString>
#include <string_view>

namespace zell {

struct Message;

// At most this many characters of a message's text are said; a longer text
// is cut and ends in an ellipsis, so a huge message costs an assistive
// client no more than a long one.
inline constexpr int kSpokenTextMax = 1000;

// "author, time: text" and, each after "; ", "picture from <host>",
// "edited", "not sent: <error>" and "reactions: 👍 3, 🎉 1"; a private
// message's author is said as "private message from <author>". Parts the
// record lacks (a time, an author for a room notice) are left out.
QString SpokenRow(const Message& m);

// The words of the Markdown text `markdown` as they are shown, on one line,
// cut to kSpokenTextMax characters.
QString SpokenText(std::string_view markdown);

}  // namespace zell
