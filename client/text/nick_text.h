#pragma once
// An occupant's nick as one short line of a list: whatever a stranger chose
// (up to an address's 1023 bytes), drawn in bounded room. Control
// characters show as U+FFFD, line and paragraph separators as spaces, no
// base character carries more than kMaxMarksInRow combining marks (a stack
// of hundreds draws over the rows around it), the text is cut at
// kMaxNickChars with an ellipsis, and it is isolated from the words around
// it (base/isolate.h). Any thread.
#include <QString>
#include <string>

namespace zell {

inline constexpr qsizetype kMaxNickChars = 64;
inline constexpr int kMaxMarksInRow = 4;

QString NickLineText(const std::string& utf8);

}  // namespace zell
