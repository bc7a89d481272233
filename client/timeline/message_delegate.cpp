#include "timeline/message_delegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStaticText>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/link_policy.h"
#include "conversation/records.h"
#include "conversation/row_details.h"
#include "pictures/picture_decode.h"
#include "text/long_rows.h"
#include "text/markdown.h"
#include "text/shaped_lines.h"
#include "theme/theme.h"
#include "theme/theme_apply.h"
#include "timeline/message_model.h"
#include "timeline/text_selection.h"

namespace zell {
namespace {

// A map from row to value that keeps only the most recently used entries.
template <class Value>
class RecentRows {
 public:
  Value* Find(int row) {
    auto it = index_.find(row);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }
  Value& Put(int row, Value value) {
    Erase(row);
    order_.emplace_front(row, std::move(value));
    index_[row] = order_.begin();
    return order_.front().second;
  }
  void Erase(int row) {
    auto it = index_.find(row);
    if (it == index_.end()) return;
    order_.erase(it->second);
    index_.erase(it);
  }
  // Drops least recently used entries while `tooMany` says so.
  template <class TooMany>
  void Trim(TooMany tooMany) {
    while (!order_.empty() && tooMany(order_.size())) {
      onEvict_(order_.back().second);
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }
  void OnEvict(std::function<void(Value&)> f) { onEvict_ = std::move(f); }
  // Drops every entry, without telling of them.
  void Clear() {
    order_.clear();
    index_.clear();
  }

 private:
  std::list<std::pair<int, Value>> order_;
  std::unordered_map<int, typename std::list<std::pair<int, Value>>::iterator> index_;
  std::function<void(Value&)> onEvict_ = [](Value&) {};
};

// What stays known about every row: a few numbers.
struct RowMetrics {
  int width = -1;  // the row width `height` belongs to; -1: unknown
  int pictureLimit = -1;  // the tallest picture `height` allowed
  int height = 0;
  bool exact = false;
  bool pictureChecked = false;
  QSize picture;  // the stored picture's own size; invalid when it shows none
  bool expanded = false;  // the user asked for the whole of a long message
};

// The author line and the time of a recently shown row as they are drawn,
// shaped once rather than on every paint.
struct RowLines {
  bool timeKnown = false;
  QString time;  // empty when the record has no time
  int timeWidth = 0;
  QStaticText timeText;
  // The width `author` was elided to and the direction both lines were
  // laid out in; -1: not yet.
  int authorWidth = -1;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  QStaticText author;
};

// The text layout of a recently shown row.
struct RowLayout {
  int width = -1;
  std::unique_ptr<UntrustedTextDocument> doc;
  int textHeight = 0;
  bool cut = false;  // shows only the beginning of its message
  RowLines lines;
};

// Where QPainter::drawText puts the left end of a line `width` wide in
// `area` for a horizontal `alignment`, which the direction may mirror.
qreal LineLeft(const QRect& area, qreal width, Qt::Alignment alignment, Qt::LayoutDirection direction) {
  return QStyle::visualAlignment(direction, alignment) & Qt::AlignRight ? area.left() + area.width() - width
                                                                         : area.left();
}

struct PictureEntry {
  QImage image;  // already at its shown size
};

}  // namespace

struct MessageDelegate::State {
  State(MessageDelegate& o, const MessageListModel& m, QListView& v) : owner(o), model(m), view(&v) {}

  MessageDelegate& owner;
  const MessageListModel& model;
  QPointer<QListView> view;
  HeadingSizes headings = ThemeHeadingSizes();
  std::vector<RowMetrics> rows;
  RecentRows<RowLayout> layouts;
  RecentRows<PictureEntry> pictures;
  qint64 pictureBytes = 0;
  bool relayoutQueued = false;
  PictureHooks pictureHooks;
  RowTextRange textSelection;
  ShapedLines shapedLines;

  RowMetrics& Metrics(int row) {
    if (static_cast<std::size_t>(row) >= rows.size()) rows.resize(static_cast<std::size_t>(row) + 1);
    return rows[static_cast<std::size_t>(row)];
  }

  // Fonts and sizes, read from the view once per layout rather than per row.
  struct Style {
    QFont text;
    QFont author;
    int spacing = 6;
    int authorHeight = 0;
    int lineSpacing = 0;
    int averageCharWidth = 1;
    QColor link;  // parsed documents keep the link colour they were made with
    QColor codeBackground;  // and the background of their code blocks
  } style;

  // What the style is read from; unchanged, reading it again (on every
  // layout of the list) would find the same.
  struct StyleSource {
    QFont font;
    qint64 palette = 0;
    const QStyle* style = nullptr;
    bool operator==(const StyleSource&) const = default;
  };
  std::optional<StyleSource> styledFrom;

  // True when the look changed, which voids every height and layout.
  bool Restyle() {
    const StyleSource source{view->font(), QGuiApplication::palette().cacheKey(), view->style()};
    if (styledFrom == source) return false;
    styledFrom = source;
    shapedLines.Clear();
    Style next;
    next.text = view->font();
    next.author = next.text;
    next.author.setBold(true);
    const int spacing = view->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, view);
    next.spacing = spacing >= 0 ? spacing : 6;
    next.authorHeight = QFontMetrics(next.author).height();
    const QFontMetrics text(next.text);
    next.lineSpacing = text.lineSpacing();
    next.averageCharWidth = std::max(1, text.averageCharWidth());
    next.link = QGuiApplication::palette().color(QPalette::Link);
    // Surface0 of the variant the palette shows.
    next.codeBackground =
        myTheme().Color(QStringLiteral("headerBackground"), VariantOfPalette(QGuiApplication::palette()));
    if (next.link != style.link || next.codeBackground != style.codeBackground) layouts.Clear();
    const bool changed = next.text != style.text || next.spacing != style.spacing || next.authorHeight != style.authorHeight;
    style = next;
    if (!changed) return false;
    for (RowMetrics& m : rows) m.width = -1;
    layouts.Clear();
    return true;
  }

  const QFont& TextFont() const { return style.text; }
  const QFont& AuthorFont() const { return style.author; }
  int Spacing() const { return style.spacing; }
  int RowWidth() const { return std::max(1, view->viewport()->width() - 2 * view->spacing()); }
  int ContentWidth() const { return std::max(1, RowWidth() - 2 * kPaddingX); }
  int AuthorHeight() const { return style.authorHeight; }

  // The stored picture's own size; kept while the decoded picture is
  // dropped and fetched again, so the row keeps its height.
  QSize Picture(int row) {
    RowMetrics& m = Metrics(row);
    if (!m.pictureChecked) {
      m.pictureChecked = true;
      const Message& record = model.Record(row);
      m.picture = record.ImageLink.empty() ? QSize() : record.Image.Own;
    }
    return m.picture;
  }

  int Height(int textHeight, QSize shownPicture, bool cut) const {
    int height = 2 * kPaddingY + AuthorHeight() + Spacing() + textHeight;
    if (cut) height += Spacing() + ExpanderHeight();
    if (shownPicture.isValid() && !shownPicture.isEmpty()) height += Spacing() + shownPicture.height();
    return height;
  }

  // The rows the viewport shows at most (each at least one line of text
  // tall) and the margin.
  std::size_t KeptRows() const {
    const int shortest = std::max(1, Height(style.lineSpacing, QSize(), false));
    return static_cast<std::size_t>(std::max(0, view->viewport()->height()) / shortest + 1) + kLayoutMarginRows;
  }

  // The part of the row's text that is shown: the beginning of a long
  // message until the user expands it.
  std::string_view ShownText(int row) {
    const std::string& text = model.Record(row).Content;
    if (Metrics(row).expanded) return text;
    return std::string_view(text).substr(0, ShownLength(text));
  }
  bool Cut(int row) { return ShownText(row).size() != model.Record(row).Content.size(); }

  int ExpanderHeight() const { return style.lineSpacing; }
  int ExpanderWidth() { return shapedLines.Width(QString::fromLatin1(kShowWholeMessage), TextFont()); }

  // A guess at the text height from the source length, without layout.
  int EstimateTextHeight(std::string_view text, int width) const {
    const int perLine = std::max(1, width / style.averageCharWidth);
    int lines = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
      const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
      const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
      lines += std::max<int>(1, static_cast<int>((end - start + static_cast<std::size_t>(perLine) - 1) /
                                                 static_cast<std::size_t>(perLine)));
      start = end + 1;
    }
    return lines * style.lineSpacing;
  }

  // Documents of rows no longer recent, emptied for the next rows: making
  // and destroying a document costs about as much as filling one.
  static constexpr std::size_t kSpareDocuments = 4;
  std::vector<std::unique_ptr<UntrustedTextDocument>> spareDocuments;

  std::unique_ptr<UntrustedTextDocument> EmptyDocument() {
    if (spareDocuments.empty()) {
      auto doc = std::make_unique<UntrustedTextDocument>();
      doc->setUndoRedoEnabled(false);  // never edited: nothing to undo
      return doc;
    }
    std::unique_ptr<UntrustedTextDocument> doc = std::move(spareDocuments.back());
    spareDocuments.pop_back();
    return doc;
  }

  void Spare(std::unique_ptr<UntrustedTextDocument> doc) {
    if (doc == nullptr || spareDocuments.size() >= kSpareDocuments) return;
    // Without a page size its layout does nothing, neither now nor while
    // the document is filled again; it lays out once the row's width is set.
    doc->setPageSize(QSizeF(0, 0));
    doc->clear();
    spareDocuments.push_back(std::move(doc));
  }

  // The document of `text`, not yet laid out.
  void Fill(UntrustedTextDocument& doc, std::string_view text) {
    doc.setDefaultFont(TextFont());
    {
      // Qt's Markdown reader inserts every span of a paragraph (each link,
      // each marked word) with a cursor that, outside an edit block, looks
      // up its line in the paragraph's layout, itemizing the paragraph so
      // far: time in the square of the spans. Within one block the layout
      // waits for the end, and is made once.
      QTextCursor batch(&doc);
      batch.beginEditBlock();
      SetUntrustedMarkdown(doc, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), headings,
                           style.codeBackground);
      batch.endEditBlock();
    }
    if (HasOverlongWord(doc)) {
      QTextOption wrapping = doc.defaultTextOption();
      wrapping.setWrapMode(QTextOption::WrapAnywhere);
      doc.setDefaultTextOption(wrapping);
    }
    // Set once the text is in: the margin lives in the root frame, which
    // filling the document makes anew.
    doc.setDocumentMargin(0);
  }

  RowLayout& Layout(int row) {
    const int width = ContentWidth();
    RowLayout* layout = layouts.Find(row);
    if (layout == nullptr) {
      RowLayout fresh;
      fresh.doc = EmptyDocument();
      const std::string_view shown = ShownText(row);
      fresh.cut = shown.size() != model.Record(row).Content.size();
      Fill(*fresh.doc, shown);
      // The glyphs stay with the layout, so painting the row does not shape
      // its text again; the document lives only while the row is recent.
      for (QTextBlock block = fresh.doc->begin(); block.isValid(); block = block.next()) {
        block.layout()->setCacheEnabled(true);
      }
      layout = &layouts.Put(row, std::move(fresh));
      layouts.Trim([limit = KeptRows()](std::size_t n) { return n > limit; });
    }
    if (layout->width != width) {
      layout->doc->setTextWidth(width);
      layout->width = width;
      layout->textHeight = static_cast<int>(std::ceil(layout->doc->size().height()));
    }
    return *layout;
  }

  // A picture taller than the viewport is scaled down to its height.
  int PictureLimit() const { return std::max(1, view->viewport()->height()); }
  QSize ShownSize(int row) { return FitPicture(Picture(row), ContentWidth(), PictureLimit()); }

  // The row's picture at its shown size: the record's own when it has that
  // size, else a copy scaled once while the row is recent. Nothing while
  // the record holds no decoded picture (it is asked for again).
  const QImage* PictureImage(int row) {
    const QSize shown = ShownSize(row);
    if (shown.isEmpty()) return nullptr;
    if (pictureHooks.showing) pictureHooks.showing(row);
    const QImage& held = model.Record(row).Image.Picture;
    if (held.isNull()) return nullptr;
    if (held.size() == shown) return &held;
    if (auto* cached = pictures.Find(row); cached != nullptr && cached->image.size() == shown) return &cached->image;
    QImage image = held.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    DropPicture(row);
    pictureBytes += image.sizeInBytes();
    PictureEntry& entry = pictures.Put(row, {std::move(image)});
    pictures.Trim([this, limit = KeptRows()](std::size_t n) { return n > limit || pictureBytes > kPictureCacheBytes; });
    return &entry.image;
  }

  void DropPicture(int row) {
    if (auto* p = pictures.Find(row)) pictureBytes -= p->image.sizeInBytes();
    pictures.Erase(row);
  }

  // Asks the list for a new layout once the current paint is over.
  void QueueRelayout() {
    if (relayoutQueued) return;
    relayoutQueued = true;
    QMetaObject::invokeMethod(
        view.data(),
        [this] {
          relayoutQueued = false;
          if (model.rowCount() > 0) Q_EMIT owner.sizeHintChanged(model.index(0, 0));
        },
        Qt::QueuedConnection);
  }

  // The row's time as drawn, read from the record once while the row is
  // recent.
  // The last time shown and the second it was read for: rows of a busy
  // room come many a second, and turning a time into local time is costly.
  // The row shows no seconds' fraction, so one second reads the same.
  struct ShownTime {
    qint64 second = -1;
    QString locale;
    QString text;
  } lastTime;

  QString TimeText(const Message& record) {
    if (!record.Sent.isValid()) return ShortSentTime(record);
    const qint64 second = record.Sent.toSecsSinceEpoch();
    QString locale = QLocale().name();
    if (second != lastTime.second || locale != lastTime.locale) {
      lastTime = {second, std::move(locale), ShortSentTime(record)};
    }
    return lastTime.text;
  }

  RowLines& TimeOf(int row, RowLayout& layout) {
    RowLines& lines = layout.lines;
    if (!lines.timeKnown) {
      lines.timeKnown = true;
      lines.time = TimeText(model.Record(row));
      if (!lines.time.isEmpty()) lines.timeWidth = shapedLines.Width(lines.time, TextFont());
    }
    return lines;
  }

  // Where the time is drawn for a time `timeWidth` wide, relative to the
  // row's top left corner; empty when there is none.
  QRect TimeArea(int timeWidth) const {
    const int right = kPaddingX + ContentWidth();
    return {right - timeWidth, kPaddingY, timeWidth, AuthorHeight()};
  }

  // Where the expander of a row laid out as `layout` is drawn, relative to
  // the row's top left corner; empty when the row shows its whole message.
  QRect ExpanderArea(const RowLayout& layout) {
    if (!layout.cut) return {};
    const QPoint origin = TextOrigin(QRect());
    return {origin.x(), origin.y() + layout.textHeight + Spacing(), std::min(ExpanderWidth(), layout.width),
            ExpanderHeight()};
  }

  QPoint TextOrigin(const QRect& rowRect) const {
    return rowRect.topLeft() + QPoint(kPaddingX, kPaddingY + AuthorHeight() + Spacing());
  }
};

MessageDelegate::MessageDelegate(const MessageListModel& model, QListView& view)
    : QStyledItemDelegate(&view), state_(std::make_unique<State>(*this, model, view)) {
  state_->Restyle();
  state_->pictures.OnEvict([this](PictureEntry& p) { state_->pictureBytes -= p.image.sizeInBytes(); });
  state_->layouts.OnEvict([this](RowLayout& l) { state_->Spare(std::move(l.doc)); });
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
  return {std::max(1, static_cast<int>(static_cast<qint64>(own.width()) * limit / own.height())), limit};
}

void MessageDelegate::SetPictureHooks(PictureHooks hooks) { state_->pictureHooks = std::move(hooks); }

void MessageDelegate::SetTextSelection(const RowTextRange& range) { state_->textSelection = range; }

int MessageDelegate::ContentWidth() const { return state_->ContentWidth(); }

int MessageDelegate::RowWidth() const { return state_->RowWidth(); }

bool MessageDelegate::Restyle() { return state_->Restyle(); }

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  State& s = *state_;
  const int width = s.RowWidth();
  RowMetrics& m = s.Metrics(index.row());
  const int pictureLimit = s.PictureLimit();
  if (m.width != width || (m.pictureLimit != pictureLimit && s.Picture(index.row()).isValid())) {
    // Exact heights belong to one width; at another the row is estimated
    // again until it is measured.
    const int content = s.ContentWidth();
    m.height = s.Height(s.EstimateTextHeight(s.ShownText(index.row()), content), s.ShownSize(index.row()),
                        s.Cut(index.row()));
    m.width = width;
    m.pictureLimit = pictureLimit;
    m.exact = false;
  }
  return {width, m.height};
}

bool MessageDelegate::Measure(int row) {
  State& s = *state_;
  const QSize before = sizeHint({}, s.model.index(row));
  RowMetrics& m = s.Metrics(row);
  if (m.exact) return false;
  const RowLayout& layout = s.Layout(row);
  m.height = s.Height(layout.textHeight, s.ShownSize(row), layout.cut);
  m.exact = true;
  return m.height != before.height();
}

void MessageDelegate::Forget(int row) {
  State& s = *state_;
  RowMetrics& m = s.Metrics(row);
  // An expanded message stays expanded when its picture arrives.
  const bool expanded = m.expanded;
  m = RowMetrics{};
  m.expanded = expanded;
  s.layouts.Erase(row);
  s.DropPicture(row);
}

void MessageDelegate::RecheckAll() {
  State& s = *state_;
  for (std::size_t row = 0; row < s.rows.size(); ++row) {
    RowMetrics& m = s.rows[row];
    if (!m.pictureChecked) continue;
    const Message& record = s.model.Record(static_cast<int>(row));
    const QSize own = record.ImageLink.empty() ? QSize() : record.Image.Own;
    if (own != m.picture) Forget(static_cast<int>(row));
  }
}

const QTextDocument& MessageDelegate::RowDocument(int row) { return *state_->Layout(row).doc; }

QString MessageDelegate::WholeText(int row) {
  State& s = *state_;
  if (!s.Cut(row)) return WholePlainText(RowDocument(row));
  // Read once for this request, not kept: the row shows only the beginning.
  UntrustedTextDocument whole;
  whole.setUndoRedoEnabled(false);
  s.Fill(whole, s.model.Record(row).Content);
  return WholePlainText(whole);
}

QRect MessageDelegate::ExpanderArea(int row) { return state_->ExpanderArea(state_->Layout(row)); }

void MessageDelegate::Expand(int row) {
  State& s = *state_;
  if (!s.Cut(row)) return;
  Forget(row);
  s.Metrics(row).expanded = true;
  Q_EMIT sizeHintChanged(s.model.index(row));
}

QSize MessageDelegate::ShownPictureSize(int row) { return state_->ShownSize(row); }

QRect MessageDelegate::TextArea(int row) {
  const RowLayout& layout = state_->Layout(row);
  return {state_->TextOrigin(QRect()), QSize(layout.width, layout.textHeight)};
}

void MessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  State& s = *state_;
  const int row = index.row();
  if (const_cast<MessageDelegate*>(this)->Measure(row)) s.QueueRelayout();

  QStyleOptionViewItem panel(option);
  initStyleOption(&panel, index);
  panel.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

  const bool selected = option.state & QStyle::State_Selected;
  const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  const int width = s.ContentWidth();

  painter->save();
  // The part of the row in view: an expanded message may be many screens
  // tall, and the text outside the clip is passed over.
  const bool onViewport = s.view && painter->device() == s.view->viewport();
  painter->setClipRect(onViewport ? option.rect.intersected(s.view->viewport()->rect()) : option.rect);
  const QFont& authorFont = s.AuthorFont();
  const int authorHeight = s.AuthorHeight();
  painter->setFont(authorFont);
  painter->setPen(ink);
  const Message& record = s.model.Record(row);
  RowLayout& layout = s.Layout(row);
  RowLines& lines = s.TimeOf(row, layout);
  // The time, dimmed, at the right end of the author line; the line itself
  // gives way to it.
  const QRect timeArea =
      lines.time.isEmpty() ? QRect() : s.TimeArea(lines.timeWidth).translated(option.rect.topLeft());
  const int authorWidth = timeArea.isEmpty() ? width : std::max(0, timeArea.left() - kTimeGap - option.rect.left() - kPaddingX);
  const Qt::LayoutDirection direction = painter->layoutDirection();
  if (lines.authorWidth != authorWidth || lines.direction != direction) {
    lines.authorWidth = authorWidth;
    lines.direction = direction;
    lines.author = s.shapedLines.Line(DrawnAuthorLine(record), authorFont, authorWidth, direction);
    lines.timeText = s.shapedLines.Line(lines.time, s.TextFont(), -1, direction);
  }
  // A single line of the font's height fills the author line's height
  // exactly: its top is the area's top, where vertical centring puts it.
  const QRect authorRect(option.rect.left() + kPaddingX, option.rect.top() + kPaddingY, authorWidth, authorHeight);
  painter->drawStaticText(QPointF(LineLeft(authorRect, lines.author.size().width(), Qt::AlignLeft, direction),
                                  authorRect.top()),
                          lines.author);
  if (!timeArea.isEmpty()) {
    painter->setFont(s.TextFont());
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawStaticText(
        QPointF(LineLeft(timeArea, lines.timeText.size().width(), Qt::AlignRight, direction), timeArea.top()),
        lines.timeText);
    painter->setPen(ink);
  }
  if (IsPrivateMessage(record)) {
    painter->fillRect(PrivateMarkArea().translated(option.rect.topLeft()), option.palette.color(QPalette::Link));
  }

  const QPoint textOrigin = s.TextOrigin(option.rect);
  painter->translate(textOrigin);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = option.palette;
  context.palette.setColor(QPalette::Text, ink);
  context.clip = QRectF(0, 0, width, layout.textHeight).intersected(painter->clipBoundingRect());
  if (s.textSelection.row == row && !s.textSelection.Empty()) {
    context.selections.append(PaintedSelection(*layout.doc, s.textSelection, option.palette, selected));
  }
  layout.doc->documentLayout()->draw(painter, context);
  painter->translate(-textOrigin);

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
  if (const QImage* picture = s.PictureImage(row)) {
    const QPoint at(textOrigin.x(), below);
    painter->drawImage(at, *picture);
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

bool MessageDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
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

bool MessageDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if (!release && event->type() != QEvent::MouseMove) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  State& s = *state_;
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  RowLayout& layout = s.Layout(index.row());
  const QPointF inText = mouse->position() - QPointF(s.TextOrigin(option.rect));
  const QString href = layout.doc->documentLayout()->anchorAt(inText);
  const bool overExpander = ExpanderArea(index.row()).translated(option.rect.topLeft()).contains(mouse->position().toPoint());
  if (!release) {
    // The text can be selected, a link opened.
    const bool overText = QRectF(QPointF(), QSizeF(layout.width, layout.textHeight)).contains(inText);
    s.view->viewport()->setCursor(!href.isEmpty() || overExpander ? Qt::PointingHandCursor
                                  : overText      ? Qt::IBeamCursor
                                                  : Qt::ArrowCursor);
    return false;
  }
  if (overExpander && mouse->button() == Qt::LeftButton) {
    Expand(index.row());
    return true;
  }
  if (href.isEmpty() || mouse->button() != Qt::LeftButton) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  // Refused links (not http or https) do nothing at all.
  LinkPolicy::Open(QUrl(href));
  return true;
}

}  // namespace zell
