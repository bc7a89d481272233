#pragma once
// The message list of a conversation tab: a virtualised list view over the
// tab's Messages. Rows are painted only when visible; their heights follow
// their content (see message_delegate.h). UI thread only.
//
// The view keeps its own row geometry (row_heights.h) instead of the one
// QListView rebuilds by asking every row for its size on each layout: an
// appended row, a row whose height changed and a look-up by position cost
// O(log n), so a long conversation costs no more per new message than a
// short one. Only rows that are shown are laid out exactly.
//
// Frames: rows appended in a burst are taken in once per display frame (one
// layout, one scroll to the end, one repaint), and a layout repaints only
// the rows it changed: rows that only move (scrolled to the end, or pushed
// by one row's new height) are moved as painted, and only the strip that
// uncovers is painted, so a message paints its own row whatever the size
// of the window; the rows themselves are in the
// model, and so visible to rowCount, as soon as the list is refreshed (for
// messages queued by the inbound handlers, when the slice of the UI queue
// that appended them ends: one insertion for all of them). While a
// burst scrolls the list by a viewport or more every frame, frames are a
// few display frames apart (frame_pacer.h).
#include <QListView>
#include <QPersistentModelIndex>
#include <QRegion>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "timeline/end_follower.h"
#include "timeline/frame_pacer.h"
#include "timeline/frame_schedule.h"
#include "timeline/row_heights.h"

namespace zell {

struct MucTab;
class ImageFetcher;
class PictureService;
class MessageDelegate;
class MessageListModel;
class RowTextPicker;
class StateLine;
class SubjectLine;

class MessageListView final : public QListView {
  Q_OBJECT
 public:
  // `pictures` and `tab` outlive the view.
  MessageListView(PictureService& pictures, MucTab& tab);
  ~MessageListView() override;

  MessageListModel& Model() const { return *model_; }
  MessageDelegate& Delegate() const { return *delegate_; }
  ImageFetcher& Fetcher() const { return *fetcher_; }
  RowTextPicker& TextPicker() const { return *textPicker_; }

  // Shows records appended since the last refresh and takes in changed
  // records.
  void Refresh();
  // Refresh, then ScrollToLastRow when the last call's `followEnd` is true,
  // when the UI thread has run the steps queued so far (posted ahead of
  // the waiting events, once however often it is called before), so the
  // rows a burst appends in one slice of the UI queue are inserted at
  // once. Refresh in between shows them earlier.
  void RefreshSoon(bool followEnd);
  // Takes in the changed record at `row`.
  void RefreshRow(std::size_t row);
  // Scrolls to the last row and keeps it fully in view through every later
  // layout (rows growing as their pictures arrive, a new width, the tab
  // being shown again) until the user scrolls or rows are appended without
  // a new call.
  void ScrollToLastRow();

  // Whether changes wait for the next display frame to be laid out.
  bool FrameDue() const;
  // The clock frames are paced by (a steady clock unless a test sets one).
  void SetClock(std::function<FramePacer::Time()> now);
  // One display frame of the list's screen.
  int FrameIntervalMs() const;

  // Shows `text` on a line under the rows (not a row: it cannot be selected
  // and the rows keep their indexes); an empty text hides the line.
  void ShowStateLine(const QString& text);
  // Shows `text` (plain, one line) on a line above the rows, elided at the
  // width; an empty text hides the line.
  void ShowSubjectLine(const QString& text);

  // Keeps `left` pixels left of the rows for a side pane.
  void SetLeftMargin(int left);

  void doItemsLayout() override;
  // The widest a picture shows in this list now.
  int PictureWidth() const;
  // Whether the row is in view now.
  bool RowOnScreen(std::size_t row) const;
  void reset() override;
  QRect visualRect(const QModelIndex& index) const override;
  QModelIndex indexAt(const QPoint& point) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 Q_SIGNALS:
  // Row `row` was selected; a deselection says nothing, so whoever keeps
  // the selected row keeps the last one.
  void rowSelected(int row);

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void updateGeometries() override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  QSize viewportSizeHint() const override;
  bool viewportEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Brings the row geometry up to date: every row after a change of width
  // or look, else the rows marked changed and those in view; then the
  // scroll range.
  void LayOut();
  // Reads the height the delegate reports for `row` into the geometry;
  // true when it changed.
  bool TakeHeight(int row);
  // Repaints what a layout changed: the rows from `row` down to the end of
  // the viewport (rows under a changed height move), or `row` alone.
  void RepaintFrom(int row);
  void RepaintRow(int row);
  // Row `row` was `oldHeight` high before this layout: moves what is painted
  // under it by the change and repaints the row.
  void MoveRowsUnder(int row, int oldHeight);
  // Marks `rect` of the viewport for repainting: with the frame when in
  // one, else with the next pass of the event loop.
  void Repaint(const QRect& rect);

  // Asks for a frame (frame_schedule.h). Until it runs, layouts wait for it.
  void RequestFrame();
  // The frame's work: lays out what changed since the last frame and
  // follows the end when asked to; answers how far that scrolled.
  std::int64_t RunFrame();
  // The height of the rows appended since the last frame, while following
  // the end: how far the next frame scrolls.
  std::int64_t Waiting() const;
  // Whether the vertical scroll bar is to come or go for the current range.
  bool ScrollBarDue() const;
  // The rows [first, last] that intersect the viewport (first > last when
  // none).
  std::pair<int, int> RowsInView() const;

  // Makes the heights of the visible rows exact, laying out again while
  // that changes what is visible.
  void Settle();
  bool MeasureVisibleRows();

  // Following the last row (end_follower.h): every path that can move the
  // end of the list ends in end_.Keep().
  // Makes the heights of the rows that fill the viewport from the end
  // exact; true when one changed.
  bool MeasureLastRows();
  // Appends the estimated heights of the rows from heights_.Count() up to
  // `rows` (no text layout: a few numbers a row).
  void AppendEstimates(int rows);

  // What RefreshSoon asked for.
  void ShowArrivals();

  MessageListModel* model_;
  MessageDelegate* delegate_;
  // What the delegate's size hints are asked with: they read none of it,
  // and building one for every row measured costs more than the answer.
  const QStyleOptionViewItem sizeOption_;
  ImageFetcher* fetcher_;
  RowTextPicker* textPicker_ = nullptr;  // set once the model is in place
  RowHeights heights_;
  int laidOutWidth_ = -1;
  bool allChanged_ = true;
  bool repaintAll_ = false;  // the look changed: the next layout repaints every row
  std::vector<int> changedRows_;
  QPersistentModelIndex hover_;
  std::unique_ptr<FrameSchedule> frames_;
  std::int64_t framedTotal_ = 0;  // the rows' height after the last frame
  EndFollower end_;
  std::unique_ptr<StateLine> stateLine_;
  std::unique_ptr<SubjectLine> subjectLine_;
  int topMargin_ = 0;     // the subject line's
  int bottomMargin_ = 0;  // the state line's
  int leftMargin_ = 0;    // a side pane's
  bool inLayout_ = false;
  bool settling_ = false;
  bool arrivalsDue_ = false;  // a RefreshSoon waits for its event
  bool followArrivals_ = false;
};

// Builds the list view for `tab` (which, like `pictures`, outlives it).
MessageListView* CreateMessageList(PictureService& pictures, MucTab& tab);

// Tells the list that `tab.Messages` changed (rows appended or records
// updated).
void RefreshMessageList(MucTab& tab);
// RefreshMessageList, and ScrollMessageListToBottom when `scrollToBottom`,
// once for all the calls of one slice of the UI queue (see
// MessageListView::RefreshSoon).
void RefreshMessageListSoon(MucTab& tab, bool scrollToBottom);
// Tells the list that the record at `row` changed.
void RefreshMessageRow(MucTab& tab, std::size_t row);

// Scrolls the list to its last row.
void ScrollMessageListToBottom(MucTab& tab);

// Shows or hides (empty text) the tab's state line under its rows.
void ShowMessageListStateLine(MucTab& tab, const QString& text);
// Shows or hides (empty text) the tab's subject line above its rows.
void ShowMessageListSubjectLine(MucTab& tab, const QString& text);

}  // namespace zell
