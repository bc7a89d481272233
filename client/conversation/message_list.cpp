#include "conversation/message_list.h"

#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QScreen>
#include <QPainter>
#include <QPaintEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "app/app_state.h"
#include "base/ui_thread.h"
#include "pictures/image_download.h"
#include "conversation/message_delegate.h"
#include "conversation/message_model.h"
#include "conversation/records.h"
#include "conversation/row_text_picker.h"
#include "conversation/steady_scroll_bar.h"

namespace zell {
namespace {

MessageListView* ViewOf(const MucTab& tab) { return qobject_cast<MessageListView*>(tab.Scroller.data()); }

// Rows beyond this many in one viewport are not measured in one pass; no
// real screen shows that many rows.
constexpr int kMaxMeasuredRows = 1000;

// A display frame when the screen does not say.
constexpr int kDefaultFrameMs = 17;

// The event that shows the rows RefreshSoon announced.
QEvent::Type ArrivalsEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

FramePacer::Time SteadyNow() {
  return std::chrono::duration_cast<FramePacer::Time>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

MessageListView::MessageListView(AppState& state, MucTab& tab)
    : model_(new MessageListModel(tab, this)),
      delegate_(new MessageDelegate(*model_, *this)),
      fetcher_(new ImageFetcher(
          state.pictures, [this] { return PictureWidth(); }, [this](std::size_t row) { return RowOnScreen(row); },
          this)),
      clock_(SteadyNow) {
  setObjectName(QStringLiteral("messageList"));
  // Replaced first: the connections to the bar below belong to this one.
  // The horizontal bar never shows, but its size hint is asked for on every
  // layout of the bars all the same.
  setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
  setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal, this));
  // The item view's own reaction to a new scroll position asks the X server
  // where the pointer is (a round trip for every scrolled frame) to update
  // the hovered row: only worth it while the pointer is over the rows.
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this](int value) {
    if (viewport()->underMouse()) verticalScrollbarValueChanged(value);
  });
  setModel(model_);
  setItemDelegate(delegate_);
  // A row whose height a paint found new, or a record that changed, is laid
  // out with the next frame rather than at once: at once, the list would
  // paint again within the display frame it has just painted.
  disconnect(delegate_, &QAbstractItemDelegate::sizeHintChanged, this, nullptr);
  connect(delegate_, &QAbstractItemDelegate::sizeHintChanged, this, [this] {
    scheduleDelayedItemsLayout();
    RequestFrame();
  });
  textPicker_ = new RowTextPicker(*this, *delegate_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLayoutMode(QListView::SinglePass);
  setResizeMode(QListView::Adjust);
  // Rows wrap their text, which also makes a width change lay the list out
  // again.
  setWordWrap(true);
  setMouseTracking(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  frame_.setSingleShot(true);
  frame_.setTimerType(Qt::PreciseTimer);
  connect(&frame_, &QTimer::timeout, this, &MessageListView::Frame);
  connect(fetcher_, &ImageFetcher::pictureStored, this, &MessageListView::RefreshRow);
  connect(fetcher_, &ImageFetcher::pictureDropped, this, &MessageListView::RefreshRow);
  delegate_->SetPictureHooks({.showing = [this](int row) { fetcher_->Showing(static_cast<std::size_t>(row)); }});

  // Deselection changes nothing: selectedId keeps the last selected row.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [&state](const QItemSelection& selected) {
            if (!selected.indexes().isEmpty()) state.selectedId = selected.indexes().first().row();
          });
  // Rows appended without a new request to follow them keep the position,
  // and so does any scrolling by the user.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { following_ = false; });
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { following_ = false; });
}

void MessageListView::Refresh() {
  if (model_->Sync() > 0) return;  // the insertion lays the list out
  delegate_->RecheckAll();
  allChanged_ = true;
  scheduleDelayedItemsLayout();
  RequestFrame();
}

void MessageListView::RefreshSoon(bool followEnd) {
  followArrivals_ = followEnd;
  if (std::exchange(arrivalsDue_, true)) return;
  // Ahead of the events already waiting, among them the queue's next
  // slice: the rows of one slice are inserted when it ends.
  QCoreApplication::postEvent(this, new QEvent(ArrivalsEventType()), Qt::HighEventPriority);
}

void MessageListView::ShowArrivals() {
  arrivalsDue_ = false;
  Refresh();
  if (followArrivals_) ScrollToLastRow();
}

bool MessageListView::event(QEvent* event) {
  if (event->type() != ArrivalsEventType()) return QListView::event(event);
  if (arrivalsDue_) ShowArrivals();
  return true;
}

void MessageListView::RefreshRow(std::size_t row) {
  model_->Sync();
  model_->RecordChanged(row);
}

int MessageListView::PictureWidth() const {
  // Before the list is first shown its width means nothing yet: the
  // screen's width bounds what it can show.
  if (isVisible() || screen() == nullptr) return delegate_->ContentWidth();
  return std::max(delegate_->ContentWidth(), screen()->availableGeometry().width() - 2 * MessageDelegate::kPaddingX);
}

bool MessageListView::RowOnScreen(std::size_t row) const {
  if (!isVisible() || row >= static_cast<std::size_t>(model_->rowCount())) return false;
  return visualRect(model_->index(static_cast<int>(row))).intersects(viewport()->rect());
}

void MessageListView::ShowStateLine(const QString& text) {
  if (text.isEmpty()) {
    if (stateLine_ == nullptr || stateLine_->isHidden()) return;
    stateLine_->hide();
    setViewportMargins(0, 0, 0, 0);
    return;
  }
  if (stateLine_ == nullptr) {
    stateLine_ = new QLabel(this);
    stateLine_->setObjectName(QStringLiteral("roomStateLine"));
    stateLine_->setTextFormat(Qt::PlainText);
    stateLine_->setWordWrap(false);
    stateLine_->setContentsMargins(MessageDelegate::kPaddingX, 2, MessageDelegate::kPaddingX, 2);
    stateLine_->setForegroundRole(QPalette::PlaceholderText);
    QFont italic = stateLine_->font();
    italic.setItalic(true);
    stateLine_->setFont(italic);
  }
  stateLine_->setText(text);
  stateLine_->setToolTip(text);
  stateLine_->setAccessibleName(text);
  stateLine_->show();
  setViewportMargins(0, 0, 0, stateLine_->sizeHint().height());
  PlaceStateLine();
}

void MessageListView::PlaceStateLine() {
  if (stateLine_ == nullptr || stateLine_->isHidden()) return;
  // Inside the frame, under the viewport and as wide: beside the scroll
  // bar rather than over it, so the bar's repaints do not repaint the line.
  const QRect inner = contentsRect();
  const QRect rows = viewport()->geometry();
  const int height = stateLine_->sizeHint().height();
  stateLine_->setGeometry(rows.left(), inner.bottom() + 1 - height, rows.width(), height);
}

void MessageListView::doItemsLayout() {
  // The frame that is due lays out everything that changed until then.
  if (frame_.isActive() && !inFrame_) return;
  if (delegate_->Restyle()) allChanged_ = true;
  // Following the last row: make the rows that will show exact before the
  // layout, so one layout is enough. A hidden list measures them when it is
  // shown: until then more rows may push them out of view.
  if (following_ && !allChanged_ && isVisible()) MeasureLastRows();
  inLayout_ = true;
  LayOut();
  inLayout_ = false;
  // What the base classes do after a layout, without QListView's own walk.
  QAbstractItemView::doItemsLayout();
  if (following_) {
    KeepLastRowInView();
  } else {
    Settle();
  }
}

void MessageListView::reset() {
  QAbstractItemView::reset();
  heights_.Clear();
  allChanged_ = true;
}

bool MessageListView::TakeHeight(int row) {
  if (row >= heights_.Count()) return false;
  const int height = delegate_->sizeHint({}, model_->index(row)).height();
  if (height == heights_.Height(row)) return false;
  heights_.Set(row, height);
  return true;
}

void MessageListView::RepaintFrom(int row) {
  const QRect area = viewport()->rect();
  const std::int64_t top = heights_.Top(row) - verticalOffset();
  if (top > area.bottom()) return;
  Repaint(QRect(0, static_cast<int>(std::max<std::int64_t>(top, 0)), area.width(), area.height()));
}

void MessageListView::RepaintRow(int row) {
  const QRect rect = visualRect(model_->index(row)).intersected(viewport()->rect());
  if (!rect.isEmpty()) Repaint(rect);
}

void MessageListView::Repaint(const QRect& rect) {
  if (inFrame_) {
    frameDirty_ += rect;
  } else {
    viewport()->update(rect);
  }
}

int MessageListView::FrameIntervalMs() const {
  const qreal rate = screen() != nullptr ? screen()->refreshRate() : 0;
  if (rate < 1) return kDefaultFrameMs;
  return std::clamp(static_cast<int>(std::ceil(1000.0 / rate)), 1, 100);
}

void MessageListView::SetClock(std::function<FramePacer::Time()> now) { clock_ = std::move(now); }

FramePacer::Time MessageListView::FrameWait() const {
  return pacer_.Wait(clock_(), frameAsked_, std::chrono::milliseconds(FrameIntervalMs()), Waiting(),
                     viewport()->height());
}

std::int64_t MessageListView::Waiting() const {
  return following_ ? std::max<std::int64_t>(0, heights_.Total() - framedTotal_) : 0;
}

bool MessageListView::ScrollBarDue() const {
  const QScrollBar* bar = verticalScrollBar();
  return isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
         (bar->maximum() > bar->minimum()) != bar->isVisible();
}

void MessageListView::StartFrameTimer(FramePacer::Time wait) {
  // Whole milliseconds, rounded up: a timer a fraction early would find the
  // frame not due yet.
  frame_.start(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
}

void MessageListView::RequestFrame() {
  if (frame_.isActive()) return;
  frameAsked_ = clock_();
  StartFrameTimer(FrameWait());
}

void MessageListView::Frame() {
  if (const FramePacer::Time wait = FrameWait(); wait > FramePacer::Time{0}) {
    StartFrameTimer(wait);
    return;
  }
  const int scrolledFrom = verticalScrollBar()->value();
  inFrame_ = true;
  scheduleDelayedItemsLayout();
  executeDelayedItemsLayout();
  // The scroll area shows or hides its bar from a queued call after the
  // range changed, after this frame has painted, and the new width lays out
  // and paints every row again: done now, it is painted with this frame.
  if (ScrollBarDue()) {
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
    executeDelayedItemsLayout();
  }
  inFrame_ = false;
  pacer_.FrameRan(std::abs(verticalScrollBar()->value() - scrolledFrom), viewport()->height());
  framedTotal_ = heights_.Total();
  // Painted now, over what changed, rather than after whatever else the
  // event loop holds, so paints stay a frame apart; the window paints what
  // else waits to be painted in the same pass.
  const QRegion dirty = std::exchange(frameDirty_, QRegion());
  if (!dirty.isEmpty()) viewport()->repaint(dirty);
}

std::pair<int, int> MessageListView::RowsInView() const {
  const int rows = heights_.Count();
  if (rows == 0) return {0, -1};
  const std::int64_t top = verticalOffset();
  const int first = std::min(heights_.RowAt(top), rows - 1);
  int last = first;
  const std::int64_t bottom = top + viewport()->height();
  while (last + 1 < rows && heights_.Top(last + 1) < bottom) ++last;
  return {first, last};
}

void MessageListView::LayOut() {
  const int rows = model_->rowCount();
  const int width = viewport()->width();
  if (width != laidOutWidth_) allChanged_ = true;
  laidOutWidth_ = width;
  if (allChanged_ || rows < heights_.Count()) {
    // A new width or look: every row is estimated again (a few numbers a
    // row, no text layout).
    heights_.Clear();
    AppendEstimates(rows);
    allChanged_ = false;
    repaintAll_ = false;
    changedRows_.clear();
    updateGeometries();
    Repaint(viewport()->rect());
    return;
  }
  // Only what changed is painted again: a changed row, and everything under
  // the first row whose height changed.
  int moved = std::numeric_limits<int>::max();
  if (heights_.Count() < rows) moved = heights_.Count();
  AppendEstimates(rows);
  for (int row : changedRows_) {
    if (row >= rows) continue;
    if (TakeHeight(row)) moved = std::min(moved, row);
    RepaintRow(row);
  }
  changedRows_.clear();
  // Rows painted since the last layout may have been measured.
  const auto [first, last] = RowsInView();
  for (int row = first; row <= last; ++row) {
    if (TakeHeight(row)) moved = std::min(moved, row);
  }
  updateGeometries();
  if (std::exchange(repaintAll_, false)) {
    Repaint(viewport()->rect());
  } else if (moved < heights_.Count()) {
    RepaintFrom(moved);
  }
}

void MessageListView::AppendEstimates(int rows) {
  // One option for all of them: the estimate reads none of it, and building
  // one costs more than the estimate.
  const QStyleOptionViewItem option;
  for (int row = heights_.Count(); row < rows; ++row) {
    heights_.Append(delegate_->sizeHint(option, model_->index(row)).height());
  }
}

void MessageListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  // Estimates for the new rows; their exact heights come when they show.
  QAbstractItemView::rowsInserted(parent, start, end);
  if (start == heights_.Count() && !allChanged_) AppendEstimates(end + 1);
  // The scroll range, the end followed and the repaint come with the frame.
  RequestFrame();
}

void MessageListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  allChanged_ = true;
  scheduleDelayedItemsLayout();
}

void MessageListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  for (int row = topLeft.row(); row <= bottomRight.row(); ++row) changedRows_.push_back(row);
  // The frame lays the rows out and repaints them with their new heights.
  // A layout is pending before the base class looks, so it leaves the
  // repaint to that layout.
  RequestFrame();
  scheduleDelayedItemsLayout();
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void MessageListView::updateGeometries() {
  const int page = viewport()->height();
  const std::int64_t maximum = std::max<std::int64_t>(0, heights_.Total() - page);
  verticalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::int64_t>(maximum, INT32_MAX)));
  horizontalScrollBar()->setRange(0, 0);
  QAbstractItemView::updateGeometries();
}

QRect MessageListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= heights_.Count()) return {};
  const std::int64_t top = heights_.Top(index.row()) - verticalOffset();
  return {0, static_cast<int>(top), viewport()->width(), heights_.Height(index.row())};
}

QModelIndex MessageListView::indexAt(const QPoint& point) const {
  if (point.x() < 0 || point.x() >= viewport()->width()) return {};
  const std::int64_t y = static_cast<std::int64_t>(point.y()) + verticalOffset();
  if (y < 0 || y >= heights_.Total()) return {};
  const int row = heights_.RowAt(y);
  return row < heights_.Count() ? model_->index(row) : QModelIndex();
}

void MessageListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const QRect rect = visualRect(index);
  if (!rect.isValid()) return;
  const int height = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  const int top = bar->value() + rect.top();
  switch (hint) {
    case PositionAtTop:
      bar->setValue(top);
      break;
    case PositionAtBottom:
      bar->setValue(top + rect.height() - height);
      break;
    case PositionAtCenter:
      bar->setValue(top + (rect.height() - height) / 2);
      break;
    case EnsureVisible:
      if (rect.top() < 0 || rect.height() > height) {
        bar->setValue(top);
      } else if (rect.bottom() >= height) {
        bar->setValue(top + rect.height() - height);
      }
      break;
  }
}

int MessageListView::horizontalOffset() const { return 0; }
int MessageListView::verticalOffset() const { return verticalScrollBar()->value(); }
bool MessageListView::isIndexHidden(const QModelIndex&) const { return false; }

QSize MessageListView::viewportSizeHint() const {
  return {viewport()->width(), static_cast<int>(std::min<std::int64_t>(heights_.Total(), INT32_MAX))};
}

QModelIndex MessageListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  const int rows = model_->rowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  const int row = current.isValid() ? current.row() : -1;
  const auto [first, last] = RowsInView();
  switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
      return model_->index(std::max(0, row - 1));
    case MoveDown:
    case MoveNext:
      return model_->index(std::min(rows - 1, row + 1));
    case MoveHome:
      return model_->index(0);
    case MoveEnd:
      return model_->index(rows - 1);
    case MovePageUp:
      return model_->index(std::max(0, row - std::max(1, last - first)));
    case MovePageDown:
      return model_->index(std::min(rows - 1, row + std::max(1, last - first)));
    default:
      return current;
  }
}

void MessageListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const QRect area = rect.normalized();
  const QModelIndex top = indexAt(QPoint(std::clamp(area.left(), 0, viewport()->width() - 1), area.top()));
  const QModelIndex bottom = indexAt(QPoint(std::clamp(area.left(), 0, viewport()->width() - 1), area.bottom()));
  if (!top.isValid() && !bottom.isValid()) {
    selectionModel()->select(QItemSelection(), command);
    return;
  }
  const QModelIndex first = top.isValid() ? top : bottom;
  const QModelIndex last = bottom.isValid() ? bottom : top;
  selectionModel()->select(QItemSelection(first, last), command);
}

QRegion MessageListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  for (const QItemSelectionRange& range : selection) {
    for (int row = range.top(); row <= range.bottom(); ++row) region += visualRect(model_->index(row));
  }
  return region;
}

void MessageListView::paintEvent(QPaintEvent* event) {
  // The next frame counts from the last paint, whatever asked for it.
  pacer_.Painted(clock_());
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int rows = heights_.Count();
  if (rows == 0) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QModelIndex current = currentIndex();
  const QModelIndex hover = hover_;
  const bool focus = hasFocus() && current.isValid();
  const std::int64_t offset = verticalOffset();
  for (int row = std::min(heights_.RowAt(offset + area.top()), rows - 1); row < rows; ++row) {
    const QModelIndex index = model_->index(row);
    option.rect = visualRect(index);
    if (option.rect.top() > area.bottom()) break;
    option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (focus && index == current) option.state |= QStyle::State_HasFocus;
    if (index == hover) option.state |= QStyle::State_MouseOver;
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

bool MessageListView::viewportEvent(QEvent* event) {
  // The row under the pointer while the pointer moves over the list; a
  // pointer resting where a window opened hovers nothing.
  switch (event->type()) {
    case QEvent::Resize:
      // The scroll bar appearing or going changes the viewport's width.
      PlaceStateLine();
      break;
    case QEvent::MouseMove: {
      const QPersistentModelIndex now = indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (now != hover_) {
        viewport()->update(visualRect(hover_));
        hover_ = now;
        viewport()->update(visualRect(hover_));
      }
      break;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave:
      viewport()->update(visualRect(hover_));
      hover_ = QPersistentModelIndex();
      break;
    default:
      break;
  }
  return QListView::viewportEvent(event);
}

void MessageListView::scrollContentsBy(int dx, int dy) {
  // Pixel scrolling over the view's own geometry: move what is painted.
  QAbstractItemView::scrollContentsBy(dx, dy);
  // In a frame, the rows the scroll uncovered are painted with it.
  if (inFrame_ && dy != 0) {
    const QRect area = viewport()->rect();
    const int uncovered = std::min(std::abs(dy), area.height());
    frameDirty_ += dy < 0 ? QRect(0, area.bottom() + 1 - uncovered, area.width(), uncovered)
                          : QRect(0, 0, area.width(), uncovered);
  }
  if (!inLayout_ && !keeping_) Settle();
}

void MessageListView::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  // A new theme: the rows are parsed again with its colours at the next
  // layout, which paints them all again.
  if (event->type() == QEvent::PaletteChange) {
    repaintAll_ = true;
    scheduleDelayedItemsLayout();
    RequestFrame();
  }
}

bool MessageListView::MeasureVisibleRows() {
  const int rows = model_->rowCount();
  if (rows == 0) return false;
  const QRect area = viewport()->rect();
  QModelIndex first = indexAt(QPoint(area.left() + 1, area.top()));
  int row = first.isValid() ? first.row() : 0;
  bool changed = false;
  for (int measured = 0; row < rows && measured < kMaxMeasuredRows; ++row, ++measured) {
    if (visualRect(model_->index(row)).top() > area.bottom()) break;
    if (delegate_->Measure(row)) {
      changed = true;
      changedRows_.push_back(row);
    }
  }
  return changed;
}

void MessageListView::Settle() {
  if (settling_ || !isVisible()) return;
  settling_ = true;
  // A few rounds: new heights can bring rows into view that were estimated.
  for (int round = 0; round < 4; ++round) {
    if (!MeasureVisibleRows()) break;
    inLayout_ = true;
    LayOut();
    inLayout_ = false;
  }
  settling_ = false;
}

void MessageListView::ScrollToLastRow() {
  following_ = true;
  // Once per frame however many rows a burst appends: the frame's layout
  // ends at the last row itself.
  RequestFrame();
}

void MessageListView::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  // Rows that arrived or grew while the tab was hidden were laid out
  // without a viewport to follow; the tab opens at its last row.
  if (!following_) return;
  executeDelayedItemsLayout();
  KeepLastRowInView();
}

void MessageListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  // Rows wrap at the width: a new width lays them out again.
  if (viewport()->width() != laidOutWidth_) scheduleDelayedItemsLayout();
  PlaceStateLine();
  // The new width lays the rows out again later; the end stays in view
  // meanwhile.
  if (following_) KeepLastRowInView();
}

bool MessageListView::MeasureLastRows() {
  const int height = viewport()->height();
  int covered = 0;
  bool changed = false;
  for (int row = model_->rowCount() - 1, n = 0; row >= 0 && covered < height && n < kMaxMeasuredRows; --row, ++n) {
    if (delegate_->Measure(row)) {
      changed = true;
      changedRows_.push_back(row);
    }
    covered += delegate_->sizeHint({}, model_->index(row)).height();
  }
  return changed;
}

void MessageListView::KeepLastRowInView() {
  if (!following_ || !isVisible()) return;
  // Scrolling runs a layout that is still pending, which ends here again:
  // that inner call only asks this one for another round.
  if (keeping_) {
    keepAgain_ = true;
    return;
  }
  keeping_ = true;
  for (int round = 0; round < 8; ++round) {
    keepAgain_ = false;
    const bool remeasured = MeasureLastRows();
    if (remeasured) {
      inLayout_ = true;
      LayOut();
      inLayout_ = false;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (!remeasured && !keepAgain_) break;
  }
  keeping_ = false;
}

QListView* CreateMessageList(AppState& state, MucTab& tab) { return new MessageListView(state, tab); }

void RefreshMessageList(MucTab& tab) {
  AssertUiThread();
  if (MessageListView* view = ViewOf(tab)) view->Refresh();
}

void RefreshMessageRow(MucTab& tab, std::size_t row) {
  if (MessageListView* view = ViewOf(tab)) view->RefreshRow(row);
}

void RefreshMessageListSoon(MucTab& tab, bool scrollToBottom) {
  AssertUiThread();
  if (MessageListView* view = ViewOf(tab)) view->RefreshSoon(scrollToBottom);
}

void ScrollMessageListToBottom(MucTab& tab) {
  AssertUiThread();
  if (MessageListView* view = ViewOf(tab)) view->ScrollToLastRow();
}

void ShowMessageListStateLine(MucTab& tab, const QString& text) {
  if (MessageListView* view = ViewOf(tab)) view->ShowStateLine(text);
}

}  // namespace zell
