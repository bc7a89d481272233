#pragma once
// Which room needs the user: a conversation's tab label is bold while the
// room holds messages that arrived while another tab was shown, and drawn
// in the accent colour when one of them mentions the user. The marks clear
// when the tab is shown. Beside the label, a small count says how many
// messages arrived while the tab was hidden. Tabs whose labels are the same show their full
// address as their tooltip. UI thread only.
#include <QPointer>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>

namespace zell {

struct AppState;
struct MucTab;

struct TabMarks {
  bool unread = false;
  bool mention = false;
  int arrivals = 0;  // messages that arrived while the tab was hidden
};

// The one place where a tab's label takes its look from what is known
// about the tab: `font` and the option's WindowText (the label's colour)
// for `marks`.
void StyleTabLabel(QStyleOptionTab& option, QFont& font, const TabMarks& marks);

// The tab bar of the conversation tabs: keeps each tab's marks with the tab
// and draws labels through StyleTabLabel.
class ConversationTabBar final : public QTabBar {
  Q_OBJECT
 public:
  using QTabBar::QTabBar;
  TabMarks Marks(int index) const;
  void SetMarks(int index, TabMarks marks);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Wide enough for a bold label and its count, so marking a tab never
  // moves the others.
  QSize tabSizeHint(int index) const override;
};

// The tab container of the main window, with a ConversationTabBar; showing
// a tab clears its marks. Keyboard focus runs from the tab bar through the
// tabs' contents to `FocusAfterContents` (the compose entry).
class ConversationTabs final : public QTabWidget {
  Q_OBJECT
 public:
  explicit ConversationTabs(QWidget* parent = nullptr);
  ConversationTabBar& Bar() const;
  void SetFocusAfterContents(QWidget* next);
  // The next or previous tab, round the ends.
  void ShowNextTab(int step);

 protected:
  void tabInserted(int index) override;

 private:
  void OrderFocus();
  QPointer<QWidget> focusAfterContents_;
};

// A message was appended to `tab`: marks its tab unless it is the one shown,
// and asks for the user's attention for a mention or a one-to-one message
// while the window is not the active one.
void MarkArrival(AppState& state, const MucTab& tab, bool mentionsUser);

// Gives every conversation tab whose label another tab also has its full
// address as tooltip.
void ShowAddressesOfLabelTwins(AppState& state);

}  // namespace zell
