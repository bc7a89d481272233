#pragma once
// Single lines of a row drawn as plain text (the author line, the time),
// shaped once and shared by every row that shows the same line: a busy
// room's rows come from a few authors within a few minutes, and shaping a
// line costs more than drawing it. A bounded number of recent lines is
// kept. UI thread only.
#include <QFont>
#include <QStaticText>
#include <QString>
#include <cstddef>
#include <vector>

namespace zell {

class ShapedLines {
 public:
  // `text` in `font`, elided at its end to `width` pixels when `width` is
  // not negative, with line breaks and tabs as spaces, laid out in
  // `direction`: what QPainter::drawText shows of it on one line.
  QStaticText Line(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction);
  // The advance of `text` in `font`.
  int Width(const QString& text, const QFont& font);
  // Forgets every line (after the fonts changed).
  void Clear();

  static constexpr std::size_t kKeptLines = 64;

 private:
  struct Shaped {
    QString text;
    QFont font;
    int width;
    Qt::LayoutDirection direction;
    QStaticText line;
  };
  struct Measured {
    QString text;
    QFont font;
    int width;
  };
  std::vector<Shaped> lines_;
  std::size_t nextLine_ = 0;  // the entry replaced next once all are taken
  std::vector<Measured> widths_;
  std::size_t nextWidth_ = 0;
};

}  // namespace zell
