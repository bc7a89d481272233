#pragma once
// A room tab's side pane: the list of the room's occupants, left of the
// message rows inside the list's frame, with a button that folds it to a
// strip and a grip on its edge that sets its width. Every room tab's pane
// has the one width and fold of the run (OccupantPaneShape). UI thread
// only.
//
// The tab's content stays the message list, which keeps the pane's width
// free as a margin; the pane itself is a child of the conversation tabs,
// placed over that margin and shown while the list is: a child of the list
// would be out of reach of assistive clients, which see a list's rows
// only.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QFrame;
class QLabel;
class QListView;
class QToolButton;

namespace zell {

class MessageListView;
class OccupantModel;
struct MucTab;
struct RoomOccupants;

// The panes' width and fold, shared by every room tab for the run.
struct OccupantPaneShape {
  static constexpr int kMinWidth = 80;
  static constexpr int kMaxWidth = 480;
  int width = 140;  // leaves the rows most of the window at its first size
  bool collapsed = false;
};

class OccupantPane final : public QWidget {
  Q_OBJECT
 public:
  // A child of `host`, an ancestor of `list` once the list is a tab's
  // content; goes with `list`. `occupants` and `shape` outlive it.
  OccupantPane(QWidget& host, MessageListView& list, RoomOccupants& occupants, OccupantPaneShape& shape);

  OccupantModel& Model() const { return *model_; }
  QListView& List() const { return *view_; }
  // Takes in the waiting presences when the UI thread has run the steps
  // queued so far (posted ahead of the waiting events, once however often
  // it is asked before), and no sooner than kTakeInGapMs after the last
  // take-in: a side list need not follow a flood of presences at every
  // display frame, and each take-in repaints the rows it shifts.
  void TakeInSoon();
  static constexpr int kTakeInGapMs = 250;
  // Folds or unfolds every pane (the others follow when next shown).
  void SetCollapsed(bool collapsed);
  // Sets every pane's width, within the shape's bounds.
  void SetWidth(int width);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Takes the shared shape: the list's margin and the pane's place.
  void Follow();
  void Place();
  int ShownWidth() const;
  void Count(int occupants);
  void TakeLook();
  void TakeIn();

  // Where the grip was pressed, for the drag that follows.
  struct Drag {
    int startX = 0;
    int startWidth = 0;
    bool active = false;
  };

  QWidget& host_;
  MessageListView& list_;
  RoomOccupants& occupants_;
  OccupantPaneShape& shape_;
  OccupantModel* model_;
  QListView* view_;
  QToolButton* fold_;
  QLabel* title_;
  QFrame* grip_;
  int shownWidth_ = -1;  // the width the pane last took, -1 before
  bool shownCollapsed_ = false;
  Drag drag_;
  QElapsedTimer sinceTakeIn_;  // invalid before the first take-in
  QTimer takeInTimer_;
};

// Gives the room tab `tab`, whose content is `list`, its occupant pane in
// `host`, the conversation tabs.
void AttachOccupantPane(QWidget& host, MessageListView& list, MucTab& tab, OccupantPaneShape& shape);
// The tab's pane, or none (a conversation with one person, or no list).
OccupantPane* OccupantPaneOf(const MucTab& tab);
// Takes the tab's waiting presences in soon, through its pane; without a
// pane, at once.
void TakeInOccupantsSoon(MucTab& tab);

}  // namespace zell
