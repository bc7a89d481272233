/*
 * Builds the display line in one pass over the nick's code points: direction controls are removed
 * beforehand, then each code point is skipped, replaced or appended until the line is full, and
 * isolation wraps the finished line so the cut cannot remove it.
 */
#include "text/nick_text.h"

#include <QChar>
#include <QList>
#include <QStringView>

#include "base/isolate.h"

namespace zell {
namespace {

bool IsMark(char32_t u) {
  const QChar::Category c = QChar::category(u);
  return c == QChar::Mark_NonSpacing || c == QChar::Mark_SpacingCombining || c == QChar::Mark_Enclosing;
}

}  // namespace

QString NickLineText(const std::string& utf8) {
  const QString clean = WithoutDirectionalControls(QString::fromStdString(utf8));
  QString line;
  line.reserve(kMaxNickChars + 1);
  int marksInRow = 0;
  for (char32_t u : QStringView(clean).toUcs4()) {
    if (IsMark(u)) {
      if (++marksInRow > kMaxMarksInRow) continue;
    } else {
      marksInRow = 0;
    }
    const QChar::Category c = QChar::category(u);
    if (c == QChar::Other_Control) u = QChar::ReplacementCharacter;
    if (c == QChar::Separator_Line || c == QChar::Separator_Paragraph) u = U' ';
    const QString ch = QString::fromUcs4(&u, 1);
    // Sizes count UTF-16 units; a surrogate pair is added whole or not at all, so the cut never
    // splits one.
    if (line.size() + ch.size() > kMaxNickChars) {
      line += QChar(0x2026);  // horizontal ellipsis
      break;
    }
    line += ch;
  }
  return IsolatedText(line);
}

}  // namespace zell
