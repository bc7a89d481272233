#include "conversation/message_list.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QScrollBar>

#include "app/app_state.h"
#include "pictures/image_download.h"
#include "conversation/message_delegate.h"
#include "conversation/message_model.h"
#include "conversation/records.h"

namespace zell {
namespace {

MessageListView* ViewOf(const MucTab& tab) { return qobject_cast<MessageListView*>(tab.Scroller.data()); }

// Rows beyond this many in one viewport are not measured in one pass; no
// real screen shows that many rows.
constexpr int kMaxMeasuredRows = 1000;

}  // namespace

MessageListView::MessageListView(AppState& state, MucTab& tab)
    : model_(new MessageListModel(tab, this)),
      delegate_(new MessageDelegate(*model_, *this)),
      fetcher_(new ImageFetcher(this)) {
  setObjectName(QStringLiteral("messageList"));
  setModel(model_);
  setItemDelegate(delegate_);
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

  // Deselection changes nothing: selectedId keeps the last selected row.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [&state](const QItemSelection& selected) {
            if (!selected.indexes().isEmpty()) state.selectedId = selected.indexes().first().row();
          });
  // Rows appended without a new request to follow them keep the position.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { pinnedToBottom_ = false; });
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { pinnedToBottom_ = false; });
}

void MessageListView::Refresh() {
  if (model_->Sync() > 0) return;  // the insertion lays the list out
  delegate_->RecheckAll();
  scheduleDelayedItemsLayout();
}

void MessageListView::RefreshRow(std::size_t row) {
  model_->Sync();
  model_->RecordChanged(row);
}

void MessageListView::ScrollToLastRow() {
  pinnedToBottom_ = true;
  if (scrollQueued_) return;
  scrollQueued_ = true;
  // Once per burst of appended rows, and without forcing the layout that
  // the appends started: that layout scrolls down itself while pinned.
  QMetaObject::invokeMethod(
      this,
      [this] {
        scrollQueued_ = false;
        if (pinnedToBottom_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
      },
      Qt::QueuedConnection);
}

void MessageListView::doItemsLayout() {
  delegate_->Restyle();
  // Following the last row: make the rows that will show exact before the
  // layout, so one layout is enough.
  if (pinnedToBottom_) MeasureLastRows();
  inLayout_ = true;
  QListView::doItemsLayout();
  inLayout_ = false;
  Settle();
}

void MessageListView::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  if (!inLayout_) Settle();
}

void MessageListView::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  // A new theme: the rows are parsed again with its colours at the next
  // layout.
  if (event->type() == QEvent::PaletteChange) scheduleDelayedItemsLayout();
}

bool MessageListView::MeasureVisibleRows() {
  const int rows = model_->rowCount();
  if (rows == 0) return false;
  const QRect area = viewport()->rect();
  QModelIndex first = indexAt(QPoint(area.left() + spacing() + 1, area.top()));
  int row = first.isValid() ? first.row() : 0;
  bool changed = false;
  for (int measured = 0; row < rows && measured < kMaxMeasuredRows; ++row, ++measured) {
    if (visualRect(model_->index(row)).top() > area.bottom()) break;
    changed = delegate_->Measure(row) || changed;
  }
  return changed;
}

void MessageListView::MeasureLastRows() {
  const int height = viewport()->height();
  int covered = 0;
  for (int row = model_->rowCount() - 1, n = 0; row >= 0 && covered < height && n < kMaxMeasuredRows; --row, ++n) {
    delegate_->Measure(row);
    covered += delegate_->sizeHint({}, model_->index(row)).height();
  }
}

void MessageListView::Settle() {
  if (settling_ || !isVisible()) return;
  settling_ = true;
  // A few rounds: new heights can bring rows into view that were estimated.
  for (int round = 0; round < 4; ++round) {
    if (pinnedToBottom_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (!MeasureVisibleRows()) break;
    inLayout_ = true;
    QListView::doItemsLayout();
    inLayout_ = false;
  }
  settling_ = false;
}

QListView* CreateMessageList(AppState& state, MucTab& tab) { return new MessageListView(state, tab); }

void RefreshMessageList(MucTab& tab) {
  if (MessageListView* view = ViewOf(tab)) view->Refresh();
}

void RefreshMessageRow(MucTab& tab, std::size_t row) {
  if (MessageListView* view = ViewOf(tab)) view->RefreshRow(row);
}

void ScrollMessageListToBottom(MucTab& tab) {
  if (MessageListView* view = ViewOf(tab)) view->ScrollToLastRow();
}

}  // namespace zell
