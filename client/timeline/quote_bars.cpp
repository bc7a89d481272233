#include "timeline/quote_bars.h"

#include <QTextLayout>
#include <algorithm>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

#include "text/markdown.h"

namespace zell {

std::vector<QRectF> QuoteBars(const QTextDocument& doc) {
  std::vector<QRectF> bars;
  // The bar of each level open so far, by level: where it started, and
  // where the last block it covers ends.
  std::vector<QRectF> open;
  auto close = [&](std::size_t keep) {
    while (open.size() > keep) {
      bars.push_back(open.back());
      open.pop_back();
    }
  };
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel);
    close(static_cast<std::size_t>(std::max(0, level)));
    if (level <= 0) continue;
    // The block's lines, without the margins around them.
    const QRectF area = block.layout()->boundingRect().translated(block.layout()->position());
    for (auto& bar : open) bar.setBottom(area.bottom());
    while (open.size() < static_cast<std::size_t>(level)) {
      const qreal x = static_cast<qreal>(open.size()) * kQuoteIndent + 2;
      open.push_back(QRectF(x, area.top(), kQuoteBarWidth, area.height()));
    }
  }
  close(0);
  return bars;
}

void PaintQuoteBars(QPainter& painter, const std::vector<QRectF>& bars, const QColor& colour) {
  for (const QRectF& bar : bars) painter.fillRect(bar, colour);
}

}  // namespace zell
