/*
 * Measures, paints and hit-tests the reaction chips of a row. ChipRects is the one source of
 * geometry: DrawChips and ChipTooltip both call it, so a tooltip matches the drawn chip as long as
 * they get the same font, origin and width. Both then use a rectangle's index to find its chip.
 */
#include "timeline/reaction_chips.h"

#include <QFontMetrics>
#include <QPainter>

#include "base/isolate.h"

namespace zell {
namespace {

constexpr int kChipPadX = 6;
constexpr int kChipPadY = 2;
constexpr int kChipGap = 4;

}  // namespace

QString ChipText(const RowReactions::Chip& chip) {
  return QStringLiteral("%1 %2").arg(QString::fromStdString(chip.emoji)).arg(chip.count);
}

int ChipsHeight(const QFont& font) { return QFontMetrics(font).height() + 2 * kChipPadY; }

std::vector<QRect> ChipRects(const Message& m, const QFont& font, QPoint origin, int width) {
  std::vector<QRect> rects;
  if (!HasChips(m)) return rects;
  const QFontMetrics metrics(font);
  const int height = ChipsHeight(font);
  int x = origin.x();
  for (const auto& chip : m.More.Get().Reactions->Chips()) {
    const int w = metrics.horizontalAdvance(ChipText(chip)) + 2 * kChipPadX;
    // Ending at the first chip that does not fit, even if a later one would, keeps rects[i] paired
    // with chip i. In a width of 100, chips of 40 and 50 both fit, ending at 94.
    if (x + w > origin.x() + width) break;
    rects.emplace_back(x, origin.y(), w, height);
    x += w + kChipGap;
  }
  return rects;
}

void DrawChips(QPainter& painter, const Message& m, const QFont& font, const QPalette& palette, QPoint origin,
               int width) {
  const auto rects = ChipRects(m, font, origin, width);
  if (rects.empty()) return;
  const auto chips = m.More.Get().Reactions->Chips();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    painter.setPen(palette.color(QPalette::Mid));
    painter.setBrush(palette.color(QPalette::AlternateBase));
    // Half a pixel inward, so that the one pixel outline falls on pixel centres and stays crisp.
    painter.drawRoundedRect(QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(palette.color(QPalette::Text));
    painter.drawText(rects[i], Qt::AlignCenter, ChipText(chips[i]));
  }
  painter.restore();
}

QString ChipTooltip(const Message& m, const QFont& font, QPoint origin, int width, QPoint at) {
  const auto rects = ChipRects(m, font, origin, width);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    if (rects[i].contains(at)) return IsolatedText(m.More.Get().Reactions->Chips()[i].who);
  }
  return {};
}

}  // namespace zell
