#pragma once
// Bounds on what one row lays out, whatever its text: the UI thread lays
// out and paints a row within a frame or two. A very long message shows
// its first screenfuls and an expander; a run of text without a place to
// break is wrapped anywhere.
#include <cstddef>
#include <string_view>

class QTextDocument;

namespace zell {

// The most of a message's text a row shows before it is expanded: a few
// screenfuls of a tall window.
inline constexpr std::size_t kShownBytes = 6000;
inline constexpr int kShownLines = 80;

// The expander under a row that shows only the beginning of its message.
inline constexpr const char* kShowWholeMessage = "show the whole message";

// How many bytes of `text` a row shows: all of it when it has at most
// kShownBytes bytes and kShownLines lines; otherwise a shorter beginning,
// cut after a line break or a space near the limit when there is one, and
// never inside a UTF-8 sequence.
std::size_t ShownLength(std::string_view text);

// The longest run of a word wrapped at word boundaries: a longer one (one
// huge word, a long link) costs Qt's line breaking time in the square of
// its length, so its document wraps anywhere instead.
inline constexpr int kLongestWord = 500;

// True when a block of `doc` holds more than kLongestWord characters in a
// row with no space between them.
bool HasOverlongWord(const QTextDocument& doc);

}  // namespace zell
