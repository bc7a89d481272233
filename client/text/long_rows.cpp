#include "text/long_rows.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace zell {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a cut at `limit` leaves whole lines or whole words: after the last
// line break or space in the last quarter before it, else at `limit`
// itself, moved back to the start of a UTF-8 sequence.
std::size_t CutNear(std::string_view text, std::size_t limit) {
  const std::size_t earliest = limit - limit / 4;
  const std::string_view window = text.substr(0, limit);
  for (const char separator : {'\n', ' '}) {
    const std::size_t at = window.rfind(separator);
    if (at != std::string_view::npos && at >= earliest) return at + 1;
  }
  std::size_t cut = limit;
  while (cut > 0 && IsContinuationByte(text[cut])) --cut;
  return cut;
}

}  // namespace

std::size_t ShownLength(std::string_view text) {
  std::size_t limit = std::min(text.size(), kShownBytes);
  // The line limit ends the shown part after that many line breaks.
  int lines = 0;
  for (std::size_t at = 0; at < limit; ++at) {
    if (text[at] == '\n' && ++lines == kShownLines) {
      limit = at;
      break;
    }
  }
  if (limit == text.size()) return limit;
  return text[limit] == '\n' ? limit : CutNear(text, limit);
}

bool HasOverlongWord(const QTextDocument& doc) {
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    if (block.length() <= kLongestWord) continue;
    const QString text = block.text();
    int run = 0;
    for (const QChar c : text) {
      run = c.isSpace() ? 0 : run + 1;
      if (run > kLongestWord) return true;
    }
  }
  return false;
}

}  // namespace zell
