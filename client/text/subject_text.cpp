#include "text/subject_text.h"

#include <algorithm>

#include "base/isolate.h"

namespace zell {

QString SubjectLineText(const std::string& utf8) {
  // Cut first, in bytes, so a long subject costs no more than a short one.
  constexpr std::size_t kMaxBytes = kMaxSubjectChars * 4;
  const QString whole =
      QString::fromUtf8(utf8.data(), static_cast<qsizetype>(std::min(utf8.size(), kMaxBytes)));
  QString line;
  line.reserve(std::min(whole.size(), kMaxSubjectChars));
  for (qsizetype i = 0; i < whole.size() && line.size() < kMaxSubjectChars; ++i) {
    const QChar c = whole.at(i);
    if (c == u'\n' || c == u'\r' || c == u'\t') {
      if (!line.isEmpty() && !line.endsWith(u' ')) line += u' ';
    } else if (c.category() != QChar::Other_Control) {
      line += c;
    }
  }
  // A cut between the halves of a surrogate pair leaves half a character.
  if (!line.isEmpty() && line.back().isHighSurrogate()) line.chop(1);
  line = line.trimmed();
  return line.isEmpty() ? QString() : IsolatedText(line);
}

QString WithoutMarkdown(const QString& text) {
  QString out;
  out.reserve(text.size() * 2);
  for (const QChar c : text) {
    if (c.unicode() < 0x80 && c.isPunct()) out += u'\\';
    if (c.unicode() < 0x80 && c.isSymbol()) out += u'\\';
    out += c;
  }
  return out;
}

}  // namespace zell
