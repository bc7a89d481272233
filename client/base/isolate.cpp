/*
 * Strips the directional controls first, then looks for a right-to-left character in what is left
 * and wraps only such a text in an isolate.
 */
#include "base/isolate.h"

#include <QList>
#include <QStringView>

namespace zell {
namespace {

bool IsDirectionalControl(char32_t u) {
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
         (u >= 0x2066 && u <= 0x2069);
}

bool IsRightToLeft(char32_t u) {
  const QChar::Direction d = QChar::direction(u);
  return d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN;
}

}  // namespace

QString WithoutDirectionalControls(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    // Every control is in the basic plane: no surrogate is one.
    if (!IsDirectionalControl(c.unicode())) out += c;
  }
  return out;
}

QString IsolatedText(const QString& text) {
  QString clean = WithoutDirectionalControls(text);
  bool rightToLeft = false;
  // Whole code points, since a letter outside the basic plane is a surrogate pair whose halves
  // carry no right-to-left direction.
  for (char32_t u : QStringView(clean).toUcs4()) {
    if (IsRightToLeft(u)) {
      rightToLeft = true;
      break;
    }
  }
  if (!rightToLeft) return clean;
  // The text's own isolate controls are gone by now, so a U+2069 in it cannot close this pair
  // early.
  return QChar(0x2068) + clean + QChar(0x2069);
}

QString IsolatedText(const std::string& utf8) { return IsolatedText(QString::fromStdString(utf8)); }

}  // namespace zell
