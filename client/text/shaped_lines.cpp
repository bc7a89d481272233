#include "text/shaped_lines.h"

#include <QFontMetrics>
#include <QTextOption>
#include <QTransform>
#include <utility>

namespace zell {
namespace {

// What QPainter::drawText with Qt::TextSingleLine and without expanded tabs
// shows of a line: line breaks and tabs as spaces.
QString AsSingleLine(QString text) {
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
  }
  return text;
}

// A single line laid out once, drawn as plain text whatever it holds, in
// the direction the painter lays text out.
QStaticText StaticLine(const QString& text, const QFont& font, Qt::LayoutDirection direction) {
  QStaticText line(text);
  line.setTextFormat(Qt::PlainText);
  line.setPerformanceHint(QStaticText::AggressiveCaching);
  QTextOption option;
  option.setTextDirection(direction);
  line.setTextOption(option);
  line.prepare(QTransform(), font);  // its size is the one in this font
  return line;
}

// Puts `entry` in `entries`, replacing the one `next` names once there are
// `limit` of them.
template <class Entry>
const Entry& Keep(std::vector<Entry>& entries, std::size_t& next, std::size_t limit, Entry entry) {
  if (entries.size() < limit) return entries.emplace_back(std::move(entry));
  Entry& replaced = entries[next];
  next = (next + 1) % limit;
  replaced = std::move(entry);
  return replaced;
}

}  // namespace

QStaticText ShapedLines::Line(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction) {
  for (const Shaped& s : lines_) {
    if (s.width == width && s.direction == direction && s.text == text && s.font == font) return s.line;
  }
  const QString shown = width < 0 ? text : QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
  return Keep(lines_, nextLine_, kKeptLines, Shaped{text, font, width, direction, StaticLine(AsSingleLine(shown), font, direction)})
      .line;
}

int ShapedLines::Width(const QString& text, const QFont& font) {
  for (const Measured& m : widths_) {
    if (m.text == text && m.font == font) return m.width;
  }
  return Keep(widths_, nextWidth_, kKeptLines, Measured{text, font, QFontMetrics(font).horizontalAdvance(text)}).width;
}

void ShapedLines::Clear() {
  lines_.clear();
  nextLine_ = 0;
  widths_.clear();
  nextWidth_ = 0;
}

}  // namespace zell
