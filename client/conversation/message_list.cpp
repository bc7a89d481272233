#include "conversation/message_list.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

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
      fetcher_(new ImageFetcher(
          state.pictures, [this] { return PictureWidth(); }, [this](std::size_t row) { return RowOnScreen(row); },
          this)) {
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
  scheduleDelayedItemsLayout();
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

void MessageListView::doItemsLayout() {
  delegate_->Restyle();
  // Following the last row: make the rows that will show exact before the
  // layout, so one layout is enough.
  if (following_) MeasureLastRows();
  inLayout_ = true;
  QListView::doItemsLayout();
  inLayout_ = false;
  if (following_) {
    KeepLastRowInView();
  } else {
    Settle();
  }
}

void MessageListView::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  if (!inLayout_ && !keeping_) Settle();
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

void MessageListView::Settle() {
  if (settling_ || !isVisible()) return;
  settling_ = true;
  // A few rounds: new heights can bring rows into view that were estimated.
  for (int round = 0; round < 4; ++round) {
    if (!MeasureVisibleRows()) break;
    inLayout_ = true;
    QListView::doItemsLayout();
    inLayout_ = false;
  }
  settling_ = false;
}

void MessageListView::ScrollToLastRow() {
  following_ = true;
  if (followQueued_) return;
  followQueued_ = true;
  // Once per burst of appended rows. The layout the appends scheduled runs
  // first (if it has not yet), and it ends at the last row itself.
  QMetaObject::invokeMethod(
      this,
      [this] {
        followQueued_ = false;
        if (!following_) return;
        executeDelayedItemsLayout();
        KeepLastRowInView();
      },
      Qt::QueuedConnection);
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
  QListView::resizeEvent(event);
  // The new width lays the rows out again later; the end stays in view
  // meanwhile.
  if (following_) KeepLastRowInView();
}

bool MessageListView::MeasureLastRows() {
  const int height = viewport()->height();
  int covered = 0;
  bool changed = false;
  for (int row = model_->rowCount() - 1, n = 0; row >= 0 && covered < height && n < kMaxMeasuredRows; --row, ++n) {
    changed = delegate_->Measure(row) || changed;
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
      QListView::doItemsLayout();
      inLayout_ = false;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (!remeasured && !keepAgain_) break;
  }
  keeping_ = false;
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
