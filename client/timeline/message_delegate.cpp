/*
 * Draws the rows of a message list, tells their heights and answers the mouse over them, all from
 * the one RowCache behind state_. A height starts as an estimate in sizeHint and becomes exact in
 * Measure, which paint runs first; Forget throws away what is cached for a row when its record
 * changes. Painting, tooltips and clicks take their areas from the same helpers, so what is drawn
 * and what reacts stay in line.
 */
#include "timeline/message_delegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

#include "base/link_policy.h"
#include "conversation/records.h"
#include "conversation/row_details.h"
#include "pictures/picture_decode.h"
#include "text/long_rows.h"
#include "text/markdown.h"
#include "text/shaped_lines.h"
#include "timeline/author_marks.h"
#include "timeline/edited_mark.h"
#include "timeline/message_model.h"
#include "timeline/quote_bars.h"
#include "timeline/reaction_chips.h"
#include "timeline/reply_line.h"
#include "timeline/row_cache.h"
#include "timeline/text_selection.h"

namespace zell {
namespace {

// Where QPainter::drawText puts the left end of a line `width` wide in
// `area` for a horizontal `alignment`, which the direction may mirror.
qreal LineLeft(const QRect& area, qreal width, Qt::Alignment alignment, Qt::LayoutDirection direction) {
  return QStyle::visualAlignment(direction, alignment) & Qt::AlignRight ? area.left() + area.width() - width
                                                                         : area.left();
}

}  // namespace

MessageDelegate::MessageDelegate(const MessageListModel& model, QListView& view)
    : QStyledItemDelegate(&view), state_(std::make_unique<RowCache>(*this, model, view)) {
  state_->Restyle();
  // Each changed row is forgotten, but one signal serves the whole range: QAbstractItemView
  // answers it by laying out its items, not just the row named.
  connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
    for (int row = first.row(); row <= last.row(); ++row) Forget(row);
    Q_EMIT sizeHintChanged(first);
  });
}

MessageDelegate::~MessageDelegate() = default;

QSize MessageDelegate::FitPicture(QSize own, int width, int height) {
  const QSize toWidth = FitPictureToWidth(own, width);
  if (toWidth.isEmpty() || toWidth.height() <= height) return toWidth;
  // Taller than allowed even at the width: scaled to the height instead.
  const int limit = std::max(1, height);
  // Scaled from the picture's own size: 400 x 1600 with a limit of 300 gives 400 * 300 / 1600 = 75
  // wide. The product is taken in 64 bits so that large sizes do not overflow, and a very thin
  // picture keeps a width of at least 1.
  return {std::max(1, static_cast<int>(static_cast<qint64>(own.width()) * limit / own.height())), limit};
}

void MessageDelegate::SetPictureHooks(PictureHooks hooks) { state_->pictureHooks = std::move(hooks); }

// Only stores the range that paint reads; no repaint is asked for here.
void MessageDelegate::SetTextSelection(const RowTextRange& range) { state_->textSelection = range; }

int MessageDelegate::ContentWidth() const { return state_->ContentWidth(); }

int MessageDelegate::RowWidth() const { return state_->RowWidth(); }

bool MessageDelegate::Restyle() { return state_->Restyle(); }

// Const, yet it updates the row's metrics, which live behind state_. The option is not used, so
// Measure can pass an empty one.
QSize MessageDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  RowCache& s = *state_;
  const int width = s.RowWidth();
  RowMetrics& m = s.Metrics(index.row());
  const int pictureLimit = s.PictureLimit();
  // A new picture limit matters only to a row that has a picture; the others keep their height,
  // exact or not.
  if (m.width != width || (m.pictureLimit != pictureLimit && s.Picture(index.row()).isValid())) {
    // Exact heights belong to one width; at another the row is estimated
    // again until it is measured.
    const int content = s.ContentWidth();
    m.height = s.Height(s.EstimateTextHeight(s.ShownText(index.row()), content), s.ShownSize(index.row()),
                        s.Cut(index.row()), s.ReplyLineHeight(index.row()), HasChips(s.model.Record(index.row())));
    m.width = width;
    m.pictureLimit = pictureLimit;
    m.exact = false;
  }
  return {width, m.height};
}

// Replaces the row's estimated height by the one its layout has. True means the height differs
// from what sizeHint gave before, so the list needs a new layout: an estimate of 40 measured as 58
// gives true, and a second call at the same width gives false.
bool MessageDelegate::Measure(int row) {
  RowCache& s = *state_;
  // Comes first: it renews the metrics after a change of width and clears `exact` then, so the
  // check below cannot keep a height that belongs to another width.
  const QSize before = sizeHint({}, s.model.index(row));
  RowMetrics& m = s.Metrics(row);
  if (m.exact) return false;
  const RowLayout& layout = s.Layout(row);
  m.height = s.Height(layout.textHeight, s.ShownSize(row), layout.cut, s.ReplyLineHeight(layout),
                      HasChips(s.model.Record(row)));
  m.exact = true;
  return m.height != before.height();
}

// Resets the row's metrics and drops its layout and picture. It sends no signal: the dataChanged
// handler and Expand emit sizeHintChanged themselves after it.
void MessageDelegate::Forget(int row) {
  RowCache& s = *state_;
  RowMetrics& m = s.Metrics(row);
  // An expanded message stays expanded when its picture arrives.
  const bool expanded = m.expanded;
  m = RowMetrics{};
  m.expanded = expanded;
  s.layouts.Erase(row);
  s.DropPicture(row);
}

// Forgets just the rows whose cached picture size no longer matches their record, so the other
// rows keep their measured heights. A record without an image link counts as having no picture,
// whatever size it still holds. No signal is sent here.
void MessageDelegate::RecheckAll() {
  RowCache& s = *state_;
  for (std::size_t row = 0; row < s.rows.size(); ++row) {
    RowMetrics& m = s.rows[row];
    if (!m.pictureChecked) continue;
    const Message& record = s.model.Record(static_cast<int>(row));
    const QSize own = record.ImageLink.empty() ? QSize() : record.Image.Own;
    if (own != m.picture) Forget(static_cast<int>(row));
  }
}

// The document belongs to the cached layout, which Forget erases: do not hold the reference across
// that.
const QTextDocument& MessageDelegate::RowDocument(int row) { return *state_->Layout(row).doc; }

QString MessageDelegate::WholeText(int row) {
  RowCache& s = *state_;
  if (!s.Cut(row)) return WholePlainText(RowDocument(row));
  // Read once for this request, not kept: the row shows only the beginning.
  UntrustedTextDocument whole;
  // The document is filled once and read once, so an undo history would be wasted work.
  whole.setUndoRedoEnabled(false);
  s.Fill(whole, s.model.Record(row).Content);
  return WholePlainText(whole);
}

// Relative to the row's top left corner; editorEvent moves it by the row's position before testing
// the mouse against it.
QRect MessageDelegate::ExpanderArea(int row) { return state_->ExpanderArea(state_->Layout(row)); }

// Does nothing for a row that is not cut. Otherwise the cut layout is dropped, since it holds only
// the beginning of the text, and the view is told that the height changes.
void MessageDelegate::Expand(int row) {
  RowCache& s = *state_;
  if (!s.Cut(row)) return;
  Forget(row);
  s.Metrics(row).expanded = true;
  Q_EMIT sizeHintChanged(s.model.index(row));
}

QSize MessageDelegate::ShownPictureSize(int row) { return state_->ShownSize(row); }

QRect MessageDelegate::TextArea(int row) {
  const RowLayout& layout = state_->Layout(row);
  // An empty QRect has its top left at (0, 0), so the area comes out relative to the row.
  return {state_->TextOrigin(QRect(), layout), QSize(layout.width, layout.textHeight)};
}

void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  RowCache& s = *state_;
  const int row = index.row();
  // The row may have been laid out with an estimate. When the exact height differs, a relayout is
  // queued rather than run in the middle of painting.
  if (const_cast<MessageDelegate*>(this)->Measure(row)) s.QueueRelayout();

  QStyleOptionViewItem panel(option);
  initStyleOption(&panel, index);
  // The style draws only the panel behind the row; the text is drawn below, piece by piece.
  panel.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

  const bool selected = option.state & QStyle::State_Selected;
  const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  const int width = s.ContentWidth();

  // The clip, fonts, pens and translation set from here on are undone by the restore at the end,
  // so they do not leak into the next row.
  painter->save();
  // The part of the row in view: an expanded message may be many screens
  // tall, and the text outside the clip is passed over.
  const bool onViewport = s.view && painter->device() == s.view->viewport();
  // Another paint device has coordinates of its own, so the viewport's rectangle says nothing
  // about what shows there.
  painter->setClipRect(onViewport ? option.rect.intersected(s.view->viewport()->rect()) : option.rect);
  const QFont& authorFont = s.AuthorFont();
  const int authorHeight = s.AuthorHeight();
  painter->setFont(authorFont);
  painter->setPen(ink);
  const Message& record = s.model.Record(row);
  RowLayout& layout = s.Layout(row);
  RowLines& lines = s.TimeOf(row, layout);
  // Runs before any text is drawn, as it fills backgrounds that would otherwise tint the text.
  const QColor authorInk = PaintAuthorMarks(*painter, s, row, lines, option, authorHeight);
  // The time, dimmed, at the right end of the author line; the line itself
  // gives way to it.
  const QRect timeArea =
      lines.time.isEmpty() ? QRect() : s.TimeArea(lines.timeWidth).translated(option.rect.topLeft());
  const QRect markArea = EditedMark(record, option.rect, timeArea);
  // The author line ends a gap before the edited mark or, without a mark, before the time. -1
  // stands for neither, and the line then gets the whole content width.
  const int authorRight = !markArea.isEmpty() ? markArea.left() - kTimeGap : timeArea.isEmpty() ? -1 : timeArea.left() - kTimeGap;
  const int authorWidth = authorRight < 0 ? width : std::max(0, authorRight - option.rect.left() - kPaddingX);
  const Qt::LayoutDirection direction = painter->layoutDirection();
  // The shaped texts are kept from one paint to the next and made again only when the room for the
  // author or the direction changes. The edited mark takes part through authorWidth.
  if (lines.authorWidth != authorWidth || lines.direction != direction) {
    lines.authorWidth = authorWidth;
    lines.direction = direction;
    lines.author = s.shapedLines.Line(DrawnAuthorLine(record), authorFont, authorWidth, direction);
    lines.timeText = s.shapedLines.Line(lines.time, s.TextFont(), -1, direction);
  }
  // A single line of the font's height fills the author line's height
  // exactly: its top is the area's top, where vertical centring puts it.
  painter->setPen(authorInk);
  const QRect authorRect(option.rect.left() + kPaddingX, option.rect.top() + kPaddingY, authorWidth, authorHeight);
  // drawStaticText takes a top left point and no alignment, so LineLeft does what drawText's flags
  // would.
  painter->drawStaticText(QPointF(LineLeft(authorRect, lines.author.size().width(), Qt::AlignLeft, direction),
                                  authorRect.top()),
                          lines.author);
  painter->setPen(ink);
  if (!timeArea.isEmpty()) {
    painter->setFont(s.TextFont());
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawStaticText(
        QPointF(LineLeft(timeArea, lines.timeText.size().width(), Qt::AlignRight, direction), timeArea.top()),
        lines.timeText);
    painter->setPen(ink);
  }
  if (!markArea.isEmpty()) {
    painter->setFont(s.TextFont());
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawStaticText(QPointF(markArea.left(), markArea.top()),
                            s.shapedLines.Line(QString::fromLatin1(kEditedMark), s.TextFont(), -1, direction));
    painter->setPen(ink);
  }
  if (IsPrivateMessage(record)) {
    painter->fillRect(PrivateMarkArea().translated(option.rect.topLeft()), option.palette.color(QPalette::Link));
  }

  PaintReplyLine(*painter, s, layout, option);
  const QPoint textOrigin = s.TextOrigin(option.rect, layout);
  // From here until the translation is undone, the painter is in the document's coordinates; the
  // selection, text and quote bars are drawn in them.
  painter->translate(textOrigin);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = option.palette;
  // A retraction's notice and a notice about the room are no one's words:
  // dimmed.
  context.palette.setColor(QPalette::Text, record.Retracted || record.RoomNotice ? option.palette.color(QPalette::PlaceholderText) : ink);
  // clipBoundingRect answers in the painter's current coordinates, so it is read after the
  // translation. For a text 5000 high whose first 1000 pixels are above a viewport 800 high, the
  // clip runs from 1000 to 1800.
  context.clip = QRectF(0, 0, width, layout.textHeight).intersected(painter->clipBoundingRect());
  if (s.textSelection.row == row && !s.textSelection.Empty()) {
    context.selections.append(PaintedSelection(*layout.doc, s.textSelection, option.palette, selected));
  }
  layout.doc->documentLayout()->draw(painter, context);
  PaintQuoteBars(*painter, layout.quoteBars, option.palette.color(QPalette::Link));
  painter->translate(-textOrigin);

  // `below` moves down past the text and the expander to where the picture goes. ChipsOrigin adds
  // up the same parts separately, so a new part between text and chips has to be counted in both,
  // and in the row's height.
  int below = textOrigin.y() + layout.textHeight + s.Spacing();
  if (layout.cut) {
    // In the link colour, as the link it acts like.
    const QRect expander = s.ExpanderArea(layout).translated(option.rect.topLeft());
    painter->setFont(s.TextFont());
    painter->setPen(option.palette.color(QPalette::Link));
    painter->drawStaticText(
        QPointF(LineLeft(expander, s.ExpanderWidth(), Qt::AlignLeft, direction), expander.top()),
        s.shapedLines.Line(QString::fromLatin1(kShowWholeMessage), s.TextFont(), expander.width(), direction));
    painter->setPen(ink);
    below = expander.bottom() + 1 + s.Spacing();
  }
  // Without an image nothing is drawn, but ChipsOrigin still leaves room for a shown size that is
  // not empty, so the chips do not depend on the image being there.
  if (const QImage* picture = s.PictureImage(row)) {
    const QPoint at(textOrigin.x(), below);
    painter->drawImage(at, *picture);
  }
  if (HasChips(record)) {
    DrawChips(*painter, record, s.TextFont(), option.palette, ChipsOrigin(row, option.rect), width);
  }
  painter->restore();
}

QRect MessageDelegate::PrivateMarkArea() const {
  return {kPrivateMarkX, kPaddingY, kPrivateMarkWidth, state_->AuthorHeight()};
}

QRect MessageDelegate::SentTimeArea(int row) const {
  const RowLines& lines = state_->TimeOf(row, state_->Layout(row));
  if (lines.time.isEmpty()) return {};
  return state_->TimeArea(lines.timeWidth);
}

// `rowRect` and `timeArea` must be in the same coordinates, which is why paint and helpEvent move
// the time area to the row first. With an empty time area the mark ends at the right edge of the
// content instead.
QRect MessageDelegate::EditedMark(const Message& record, const QRect& rowRect, const QRect& timeArea) const {
  if (!record.More.Get().Edited.isValid()) return {};
  const int right = timeArea.isEmpty() ? rowRect.left() + kPaddingX + state_->ContentWidth() : timeArea.left() - kTimeGap;
  const int markWidth = state_->shapedLines.Width(QString::fromLatin1(kEditedMark), state_->TextFont());
  return EditedMarkArea(record, right, rowRect.top() + kPaddingY, markWidth, state_->AuthorHeight());
}

// Used for drawing the chips and for finding the one under the mouse, so both agree. With the text
// at 30 and 40 high, a spacing of 4, an expander of 16 and a picture of 100, y goes 74, 94, 198.
QPoint MessageDelegate::ChipsOrigin(int row, const QRect& rowRect) const {
  RowCache& s = *state_;
  const RowLayout& layout = s.Layout(row);
  const QPoint text = s.TextOrigin(rowRect, layout);
  int y = text.y() + layout.textHeight + s.Spacing();
  if (layout.cut) y += s.ExpanderHeight() + s.Spacing();
  if (const QSize picture = s.ShownSize(row); picture.isValid() && !picture.isEmpty()) y += picture.height() + s.Spacing();
  return {text.x(), y};
}

// Tries the chips first, then the edited mark, then the private mark; the first one under the
// mouse shows its tooltip and ends the search. Anything else goes to the base class.
bool MessageDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
  if (event != nullptr && event->type() == QEvent::ToolTip && index.isValid()) {
    const Message& record = state_->model.Record(index.row());
    if (HasChips(record)) {
      const QString who = ChipTooltip(record, state_->TextFont(), ChipsOrigin(index.row(), option.rect),
                                      state_->ContentWidth(), event->pos());
      if (!who.isEmpty()) {
        QToolTip::showText(event->globalPos(), who, view);
        return true;
      }
    }
    const QRect time = SentTimeArea(index.row());
    const QRect mark = EditedMark(record, option.rect, time.isEmpty() ? time : time.translated(option.rect.topLeft()));
    if (!mark.isEmpty() && mark.contains(event->pos())) {
      // Passing the mark's rectangle makes the tooltip go away once the mouse leaves it.
      QToolTip::showText(event->globalPos(), EditedTooltip(record), view, mark);
      return true;
    }
  }
  if (event != nullptr && event->type() == QEvent::ToolTip && index.isValid() &&
      IsPrivateMessage(state_->model.Record(index.row()))) {
    // A few pixels around the thin mark still count as over it.
    const QRect mark = PrivateMarkArea().translated(option.rect.topLeft()).adjusted(-3, -2, 3, 2);
    if (mark.contains(event->pos())) {
      QToolTip::showText(event->globalPos(), QString::fromLatin1(kPrivateMessage), view, mark);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Handles mouse moves, which only set the cursor, and left button releases, which act. A release
// is tried on the reply line, then the expander, then a link; other events and buttons go to the
// base class.
bool MessageDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if (!release && event->type() != QEvent::MouseMove) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  RowCache& s = *state_;
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  RowLayout& layout = s.Layout(index.row());
  // anchorAt expects the document's coordinates, so the text's origin is taken off the mouse
  // position.
  const QPointF inText = mouse->position() - QPointF(s.TextOrigin(option.rect, layout));
  const QString href = layout.doc->documentLayout()->anchorAt(inText);
  const bool overExpander = ExpanderArea(index.row()).translated(option.rect.topLeft()).contains(mouse->position().toPoint());
  if (!release) {
    // The text can be selected, a link opened.
    const bool overText = QRectF(QPointF(), QSizeF(layout.width, layout.textHeight)).contains(inText);
    const bool overReplyLine = ReplyLineArea(s, layout).translated(option.rect.topLeft()).contains(mouse->position().toPoint());
    s.view->viewport()->setCursor(!href.isEmpty() || overExpander || overReplyLine ? Qt::PointingHandCursor
                                  : overText      ? Qt::IBeamCursor
                                                  : Qt::ArrowCursor);
    // Not consumed, so the view can still use the move itself.
    return false;
  }
  if (release && mouse->button() == Qt::LeftButton && SelectAnsweredRow(s, layout, option, mouse->position())) {
    return true;
  }
  if (overExpander && mouse->button() == Qt::LeftButton) {
    // Expand erases the cached layout that `layout` refers to, so it must not be used after this
    // call.
    Expand(index.row());
    return true;
  }
  if (href.isEmpty() || mouse->button() != Qt::LeftButton) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  // Refused links (not http or https) do nothing at all.
  LinkPolicy::Open(QUrl(href));
  // The click counts as handled whether or not the link was opened.
  return true;
}

}  // namespace zell
