/*
 * Turns room presence reports into a tab's state and shows that state as a label colour, a tooltip
 * and a line under the messages. A report is first folded into the TabState, then the texts are
 * built from that state alone, so the display can be redrawn without the report. The tab widgets
 * and TabState are touched here without a lock, on the UI thread.
 */
#include "conversation/room_state.h"

#include <QTabBar>
#include <QTabWidget>

#include "app/app_state.h"
#include "conversation/message_list.h"

namespace zell {
namespace {

using sdk::LeftCause;
using sdk::Occupancy;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// " by actor: reason", leaving out what the room did not say.
QString ByAndWhy(const TabState& s) {
  // Actor "ann" and reason "spam" give " by ann: spam"; with the reason alone it is ": spam", and
  // with neither it is empty, so the caller's text stands unchanged.
  QString out;
  if (!s.actor.empty()) out += QStringLiteral(" by ") + Q(s.actor);
  if (!s.reason.empty()) out += QStringLiteral(": ") + Q(s.reason);
  return out;
}

QString LeftText(const TabState& s) {
  switch (s.cause) {
    case LeftCause::Kicked:
      return QStringLiteral("kicked") + ByAndWhy(s);
    case LeftCause::Banned:
      return QStringLiteral("banned") + ByAndWhy(s);
    case LeftCause::AffiliationChanged:
      return QStringLiteral("removed: your affiliation changed") + ByAndWhy(s);
    case LeftCause::MembersOnly:
      return QStringLiteral("removed: the room became members-only");
    case LeftCause::ServiceShutdown:
      return QStringLiteral("the service shut down");
    case LeftCause::Destroyed: {
      QString out = QStringLiteral("the room was destroyed");
      if (!s.reason.empty()) out += QStringLiteral(": ") + Q(s.reason);
      if (!s.alternateVenue.empty()) out += QStringLiteral("; it continues at ") + Q(s.alternateVenue);
      return out;
    }
    case LeftCause::JoinRefused:
      return QStringLiteral("the join failed: ") + Q(s.reason);
    case LeftCause::Disconnected:
      return QStringLiteral("disconnected");
    case LeftCause::NotRejoined:
      return QStringLiteral("not joined since the reconnect");
    case LeftCause::NotAnOccupant:
      return QStringLiteral("the room no longer counted you as an occupant");
    // Both leave the switch for the general sentence at the end, which still names the actor and
    // reason when the room gave them.
    case LeftCause::Other:
    case LeftCause::None:
      break;
  }
  return QStringLiteral("the room ended your occupancy") + ByAndWhy(s);
}

QString JoinedText(const TabState& s) {
  QString out = QStringLiteral("joined as ") + Q(s.nick);
  if (s.nickAssigned) out += QStringLiteral(" (nickname given by the room)");
  if (s.created) {
    out += QStringLiteral("; a new room: it did not exist and your join created it, with you as its only owner");
  }
  if (s.rejoined) out += QStringLiteral("; joined again after the room had lost you");
  return out;
}

}  // namespace

// Each case rebuilds the state from defaults, so nothing from an earlier stay, such as a kick's
// reason, survives unless it is carried over by name.
void ApplyRoomPresence(TabState& s, const sdk::RoomPresence& r) {
  switch (r.State) {
    case Occupancy::Joining:
      s = TabState{};
      s.rejoining = r.Rejoining;
      return;
    case Occupancy::Joined: {
      // Later presences of a joined room (a nick change, a role change)
      // add to what the join said.
      const bool already = s.occupancy == Occupancy::Joined;
      // These three are worked out before the reset below wipes their sources. For example,
      // Joining with Rejoining set and then Joined gives rejoined = true, and a later nick change
      // keeps it because the room is already joined.
      const bool rejoined = already ? s.rejoined : s.rejoining;
      const bool created = r.Created || (already && s.created);
      const bool assigned = r.NickAssigned || (already && s.nickAssigned);
      s = TabState{};
      s.occupancy = Occupancy::Joined;
      s.nick = r.Nick;
      s.nickAssigned = assigned;
      s.created = created;
      s.rejoined = rejoined;
      return;
    }
    case Occupancy::Left:
      s = TabState{};
      s.occupancy = Occupancy::Left;
      s.cause = r.Cause;
      s.actor = r.Actor;
      s.reason = r.Reason;
      s.alternateVenue = r.AlternateVenue;
      return;
  }
}

QString RoomStateText(const TabState& s) {
  switch (s.occupancy) {
    case Occupancy::Joining:
      return s.rejoining ? QStringLiteral("joining again: the room no longer counted you as an occupant")
                         : QStringLiteral("joining");
    case Occupancy::Joined:
      return JoinedText(s);
    case Occupancy::Left:
      return QStringLiteral("left: ") + LeftText(s);
  }
  return {};
}

std::optional<QString> RoomStateLine(const TabState& s) {
  // An ordinary join needs no line, but the tooltip still gets its "joined as" text from
  // RoomStateText.
  if (s.occupancy == Occupancy::Joined && !s.nickAssigned && !s.created && !s.rejoined) return std::nullopt;
  return RoomStateText(s);
}

void StyleRoomTabLabel(QTabWidget& tabs, int index, const TabState& s) {
  QTabBar* bar = tabs.tabBar();
  // An invalid colour gives the label back the bar's own text colour.
  const QColor colour =
      s.occupancy == Occupancy::Left ? bar->palette().color(QPalette::Disabled, QPalette::WindowText) : QColor();
  // Set on every call, not only for Left, so a tab that was greyed returns to normal when the room
  // is joined again.
  bar->setTabTextColor(index, colour);
  tabs.setTabToolTip(index, RoomStateText(s));
}

void ShowTabState(AppState& state, MucTab& tab) {
  // Scroller is a QPointer and turns null once the list view is destroyed; the state itself is
  // kept in the tab either way.
  if (!tab.Scroller) return;
  if (state.tabs != nullptr) {
    const int index = state.tabs->indexOf(tab.Scroller);
    // indexOf gives -1 when the list is not a page of these tabs; the state line below is updated
    // even then.
    if (index >= 0) StyleRoomTabLabel(*state.tabs, index, tab.State);
  }
  // No line becomes an empty text, which hides one shown earlier, for instance "joining" after a
  // plain join.
  ShowMessageListStateLine(tab, RoomStateLine(tab.State).value_or(QString()));
}

void PresentRoomPresence(AppState& state, const sdk::RoomPresence& report) {
  // The bare address finds the room's own tab; a conversation keyed with a resource has a
  // different key and is not affected.
  auto tab = state.chatTabs.Find(ChatTabKey(report.Room.Bare()));
  if (!tab) return;
  ApplyRoomPresence(tab->State, report);
  ShowTabState(state, *tab);
}

}  // namespace zell
