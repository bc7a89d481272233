/*
 * Builds, measures and keeps what sizing and painting a row needs. Layout() looks for a kept
 * layout, else takes a document, fills it with ShownText() and stores it; it then measures the
 * document only when ContentWidth() differs from the width it was last laid out at. Evicted
 * layouts hand their documents to `documents`, where a later Take() can find them. Sizes come from
 * `style`, so Restyle() has to run after a font, palette or style change before heights are used
 * again.
 */
#include "timeline/row_cache.h"
#include "timeline/reaction_chips.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "conversation/records.h"
#include "text/long_rows.h"
#include "timeline/message_model.h"
#include "timeline/quote_bars.h"

namespace zell {

RowCache::RowCache(MessageDelegate& o, const MessageListModel& m, QListView& v) : owner(o), model(m), view(&v) {
  layouts.OnEvict([this](RowLayout& l) { documents.Give(std::move(l.doc)); });
}

RowMetrics& RowCache::Metrics(int row) {
  // Growing may move the vector, so a reference from an earlier call must not be used after a call
  // for a higher row. `row` must not be negative.
  if (static_cast<std::size_t>(row) >= rows.size()) rows.resize(static_cast<std::size_t>(row) + 1);
  return rows[static_cast<std::size_t>(row)];
}

bool RowCache::Restyle() {
  const RowStyle::Change change = style.Read(*view);
  if (!change.source) return false;
  shapedLines.Clear();
  if (change.colours) layouts.Clear();
  if (!change.metrics) return false;
  // Only the width is voided, which marks the height as unknown; `expanded` and the picture's own
  // size do not depend on the style and stay.
  for (RowMetrics& m : rows) m.width = -1;
  layouts.Clear();
  return true;
}

QSize RowCache::Picture(int row) {
  RowMetrics& m = Metrics(row);
  if (!m.pictureChecked) {
    m.pictureChecked = true;
    const Message& record = model.Record(row);
    m.picture = record.ImageLink.empty() ? QSize() : record.Image.Own;
  }
  return m.picture;
}

int RowCache::Height(int textHeight, QSize shownPicture, bool cut, int replyLine, bool chips) const {
  int height = 2 * kPaddingY + AuthorHeight() + Spacing() + replyLine + textHeight;
  if (cut) height += Spacing() + ExpanderHeight();
  if (shownPicture.isValid() && !shownPicture.isEmpty()) height += Spacing() + shownPicture.height();
  if (chips) height += Spacing() + ChipsHeight(TextFont());
  return height;
}

int RowCache::ReplyLineHeight(int row) const {
  return model.AnsweredRow(row) ? style.Get().lineSpacing : 0;
}

std::size_t RowCache::KeptRows() const {
  const int shortest = std::max(1, Height(style.Get().lineSpacing, QSize(), false));
  // The extra row counts one that is partly visible: a 600 pixel viewport with rows of at least 50
  // gives 600 / 50 + 1 = 13, plus the margin.
  return static_cast<std::size_t>(std::max(0, view->viewport()->height()) / shortest + 1) +
         MessageDelegate::kLayoutMarginRows;
}

std::string_view RowCache::ShownText(int row) {
  const std::string& text = model.Record(row).Content;
  if (Metrics(row).expanded) return text;
  return std::string_view(text).substr(0, ShownLength(text));
}

// The shown text is a prefix of the content, so comparing the sizes is enough.
bool RowCache::Cut(int row) { return ShownText(row).size() != model.Record(row).Content.size(); }

int RowCache::ExpanderWidth() { return shapedLines.Width(QString::fromLatin1(kShowWholeMessage), TextFont()); }

void RowCache::Fill(UntrustedTextDocument& doc, std::string_view text) {
  RowDocuments::Fill(doc, text, TextFont(), headings, style.Get().codeBackground);
}

RowLayout& RowCache::Layout(int row) {
  const int width = ContentWidth();
  RowLayout* layout = layouts.Find(row);
  if (layout == nullptr) {
    RowLayout fresh;
    fresh.doc = documents.Take();
    const std::string_view shown = ShownText(row);
    fresh.cut = shown.size() != model.Record(row).Content.size();
    fresh.reply.answered = model.AnsweredRow(row).value_or(-1);
    Fill(*fresh.doc, shown);
    // The glyphs stay with the layout, so painting the row does not shape
    // its text again; the document lives only while the row is recent.
    for (QTextBlock block = fresh.doc->begin(); block.isValid(); block = block.next()) {
      block.layout()->setCacheEnabled(true);
      fresh.quoted = fresh.quoted || block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel);
    }
    layout = &layouts.Put(row, std::move(fresh));
    layouts.Trim([limit = KeptRows()](std::size_t n) { return n > limit; });
  }
  // A fresh layout has width -1 and ContentWidth() is at least 1, so it is measured here too. A
  // kept one is only laid out again, not filled again. The height is rounded up, 40.2 to 41, so
  // the last line keeps its full room.
  if (layout->width != width) {
    layout->doc->setTextWidth(width);
    layout->width = width;
    layout->textHeight = static_cast<int>(std::ceil(layout->doc->size().height()));
    if (layout->quoted) layout->quoteBars = QuoteBars(*layout->doc);
  }
  return *layout;
}

QSize RowCache::ShownSize(int row) { return MessageDelegate::FitPicture(Picture(row), ContentWidth(), PictureLimit()); }

const QImage* RowCache::PictureImage(int row) {
  const QSize shown = ShownSize(row);
  if (shown.isEmpty()) return nullptr;
  // Called before the decoded picture is looked at, so the hook also hears of rows whose picture
  // is not held at the moment.
  if (pictureHooks.showing) pictureHooks.showing(row);
  const QImage& held = model.Record(row).Image.Picture;
  if (held.isNull()) return nullptr;
  if (held.size() == shown) return &held;
  if (const QImage* cached = pictures.Find(row, shown)) return cached;
  return &pictures.Put(row, held, shown, KeptRows());
}

void RowCache::QueueRelayout() {
  if (relayoutQueued) return;
  relayoutQueued = true;
  QMetaObject::invokeMethod(
      view.data(),
      [this] {
        // Cleared before the signal, so a request made while the list handles it queues another
        // pass instead of being lost.
        relayoutQueued = false;
        if (model.rowCount() > 0) Q_EMIT owner.sizeHintChanged(model.index(0, 0));
      },
      Qt::QueuedConnection);
}

RowLines& RowCache::TimeOf(int row, RowLayout& layout) {
  RowLines& lines = layout.lines;
  if (!lines.timeKnown) {
    lines.timeKnown = true;
    lines.time = lastTime.Text(model.Record(row));
    if (!lines.time.isEmpty()) lines.timeWidth = shapedLines.Width(lines.time, TextFont());
  }
  return lines;
}

// Aligned to the right edge of the content: with a padding of 8, a content width of 300 and a time
// 40 wide, it starts at x = 268.
QRect RowCache::TimeArea(int timeWidth) const {
  const int right = kPaddingX + ContentWidth();
  return {right - timeWidth, kPaddingY, timeWidth, AuthorHeight()};
}

QRect RowCache::ExpanderArea(const RowLayout& layout) {
  if (!layout.cut) return {};
  const QPoint origin = TextOrigin(QRect(), layout);
  return {origin.x(), origin.y() + layout.textHeight + Spacing(), std::min(ExpanderWidth(), layout.width),
          ExpanderHeight()};
}

// Adds up the same parts above the text as Height() does; changing one without the other would
// shift the text against the row's measured height.
QPoint RowCache::TextOrigin(const QRect& rowRect, const RowLayout& layout) const {
  return rowRect.topLeft() + QPoint(kPaddingX, kPaddingY + AuthorHeight() + Spacing() + ReplyLineHeight(layout));
}

}  // namespace zell
