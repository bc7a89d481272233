#include "timeline/message_list.h"

#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QScreen>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/ui_thread.h"
#include "conversation/records.h"
#include "timeline/focus_ring.h"
#include "timeline/image_fetcher.h"
#include "timeline/message_delegate.h"
#include "timeline/message_model.h"
#include "timeline/row_text_picker.h"
#include "timeline/state_line.h"
#include "timeline/steady_scroll_bar.h"
#include "timeline/subject_line.h"

namespace zell {
namespace {

MessageListView* ViewOf(const MucTab& tab) { return qobject_cast<MessageListView*>(tab.Scroller.data()); }

// A display frame when the screen does not say.
constexpr int kDefaultFrameMs = 17;

// The event that shows the rows RefreshSoon announced.
QEvent::Type ArrivalsEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

MessageListView::MessageListView(PictureService& pictures, MucTab& tab)
    : model_(new MessageListModel(tab, this)),
      delegate_(new MessageDelegate(*model_, *this)),
      fetcher_(new ImageFetcher(
          pictures, tab, [this] { return PictureWidth(); }, [this](std::size_t row) { return RowOnScreen(row); },
          this)),
      frames_(std::make_unique<FrameSchedule>(FrameSchedule::Hooks
          {.intervalMs = [this] { return FrameIntervalMs(); },
           .waiting = [this] { return Waiting(); },
           .page = [this] { return viewport()->height(); },
           .run = [this] { return RunFrame(); },
           .repaint = [this](const QRegion& dirty) { viewport()->repaint(dirty); }})),
      end_({.visible = [this] { return isVisible(); },
            .measureEnd = [this] { return MeasureLastRows(); },
            .layOut =
                [this] {
                  inLayout_ = true;
                  LayOut();
                  inLayout_ = false;
                },
            .toEnd = [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }}),
      stateLine_(std::make_unique<StateLine>(
          *this,
          [this](int bottom) {
            bottomMargin_ = bottom;
            setViewportMargins(leftMargin_, topMargin_, 0, bottomMargin_);
          },
          MessageDelegate::kPaddingX)),
      subjectLine_(std::make_unique<SubjectLine>(
          *this,
          [this](int top) {
            topMargin_ = top;
            setViewportMargins(leftMargin_, topMargin_, 0, bottomMargin_);
          },
          MessageDelegate::kPaddingX)) {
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
  connect(fetcher_, &ImageFetcher::pictureStored, this, &MessageListView::RefreshRow);
  connect(fetcher_, &ImageFetcher::pictureDropped, this, &MessageListView::RefreshRow);
  delegate_->SetPictureHooks({.showing = [this](int row) { fetcher_->Showing(static_cast<std::size_t>(row)); }});

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection& selected) {
    if (!selected.indexes().isEmpty()) Q_EMIT rowSelected(selected.indexes().first().row());
  });
  // Rows appended without a new request to follow them keep the position,
  // and so does any scrolling by the user.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { end_.Stop(); });
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { end_.Stop(); });
}

MessageListView::~MessageListView() = default;

void MessageListView::Refresh() {
  if (model_->Sync() > 0) return;  // the insertion lays the list out
  delegate_->RecheckAll();
  allChanged_ = true;
  scheduleDelayedItemsLayout();
  RequestFrame();
}

void MessageListView::SetLeftMargin(int left) {
  leftMargin_ = left;
  setViewportMargins(leftMargin_, topMargin_, 0, bottomMargin_);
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
  // A message of a quiet room finds the list painted long ago: its frame
  // runs now rather than from a timer in the event loop's next pass.
  frames_->RunIfDueNow();
}

bool MessageListView::event(QEvent* event) {
  if (event->type() != ArrivalsEventType()) {
    const bool handled = QListView::event(event);
    FollowFocus(*this, *event);
    return handled;
  }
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

void MessageListView::ShowStateLine(const QString& text) { stateLine_->Show(text); }

void MessageListView::ShowSubjectLine(const QString& text) { subjectLine_->Show(text); }

void MessageListView::doItemsLayout() {
  // The frame that is due lays out everything that changed until then.
  if (frames_->Due() && !frames_->Running()) return;
  if (delegate_->Restyle()) allChanged_ = true;
  // Following the last row: make the rows that will show exact before the
  // layout, so one layout is enough. A hidden list measures them when it is
  // shown: until then more rows may push them out of view.
  if (end_.Following() && !allChanged_ && isVisible()) MeasureLastRows();
  inLayout_ = true;
  LayOut();
  inLayout_ = false;
  // Not the base classes' doItemsLayout: QListView's walks every row, and
  // QAbstractItemView's repaints the whole viewport, where LayOut has marked
  // only what it changed and the scroll to the end moves what is painted.
  if (end_.Following()) {
    end_.Keep();
  } else {
    Settle();
  }
}

void MessageListView::reset() {
  QAbstractItemView::reset();
  heights_.Clear();
  allChanged_ = true;
}

int MessageListView::FrameIntervalMs() const {
  const qreal rate = screen() != nullptr ? screen()->refreshRate() : 0;
  if (rate < 1) return kDefaultFrameMs;
  return std::clamp(static_cast<int>(std::ceil(1000.0 / rate)), 1, 100);
}

void MessageListView::SetClock(std::function<FramePacer::Time()> now) { frames_->SetClock(std::move(now)); }

bool MessageListView::FrameDue() const { return frames_->Due(); }

void MessageListView::RequestFrame() { frames_->Request(); }

std::int64_t MessageListView::Waiting() const {
  return end_.Following() ? std::max<std::int64_t>(0, heights_.Total() - framedTotal_) : 0;
}

bool MessageListView::ScrollBarDue() const {
  const QScrollBar* bar = verticalScrollBar();
  return isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
         (bar->maximum() > bar->minimum()) != bar->isVisible();
}

std::int64_t MessageListView::RunFrame() {
  // The range grows, then the end is followed: the bar repaints once, if
  // its handle moved at all.
  const SteadyScrollBar::HeldRepaints bar(qobject_cast<SteadyScrollBar*>(verticalScrollBar()));
  const int scrolledFrom = verticalScrollBar()->value();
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
  framedTotal_ = heights_.Total();
  return std::abs(verticalScrollBar()->value() - scrolledFrom);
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

void MessageListView::scrollContentsBy(int dx, int dy) {
  // Pixel scrolling over the view's own geometry: move what is painted and
  // paint only the strip it uncovers. Not the base class's: QAbstractItemView
  // leaves this to QAbstractScrollArea, which repaints the whole viewport.
  // Updates the item view holds back are flushed at their old place first,
  // and so moved with the pixels.
  scrollDirtyRegion(dx, dy);
  viewport()->scroll(dx, dy);
  // In a frame, what it marked so far moves with the rows, and the rows the
  // scroll uncovered are painted with it.
  if (frames_->Running() && dy != 0) frames_->Scrolled(dy, viewport()->rect());
  if (!inLayout_ && !end_.Keeping()) Settle();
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
  if (event->type() == QEvent::FontChange) subjectLine_->Refit();
}

void MessageListView::ScrollToLastRow() {
  end_.Follow();
  // Once per frame however many rows a burst appends: the frame's layout
  // ends at the last row itself.
  RequestFrame();
}

void MessageListView::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  // Rows that arrived or grew while the tab was hidden were laid out
  // without a viewport to follow; the tab opens at its last row.
  if (!end_.Following()) return;
  executeDelayedItemsLayout();
  end_.Keep();
}

void MessageListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  // Rows wrap at the width: a new width lays them out again.
  if (viewport()->width() != laidOutWidth_) scheduleDelayedItemsLayout();
  stateLine_->Place();
  subjectLine_->Place();
  // The new width lays the rows out again later; the end stays in view
  // meanwhile.
  end_.Keep();
}

MessageListView* CreateMessageList(PictureService& pictures, MucTab& tab) {
  auto* view = new MessageListView(pictures, tab);
  view->setAccessibleName(QStringLiteral("Messages"));
  return view;
}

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

void ShowMessageListSubjectLine(MucTab& tab, const QString& text) {
  if (MessageListView* view = ViewOf(tab)) view->ShowSubjectLine(text);
}

}  // namespace zell
