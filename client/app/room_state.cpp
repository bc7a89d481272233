/*
 * Keeps what a room last said about the user's presence in it and puts that into words.
 * PresentRoomPresence is the entry point: it folds a report into the tab's state, restyles the tab
 * label and state line, and adds a notice to the conversation if the user's role or affiliation
 * changed. The same text builder serves plain and drawn output, the room's own words passing
 * through a function that isolates them or leaves them as they are. The functions that touch
 * widgets run on the UI thread.
 */
#include "app/room_state.h"

#include <QStringList>
#include <QTabBar>
#include <QTabWidget>

#include "app/app_state.h"
#include "app/presentation.h"
#include "base/isolate.h"
#include "base/qt_string.h"
#include "base/ui_thread.h"
#include "timeline/message_list.h"

namespace zell {
namespace {

using sdk::LeftCause;
using sdk::Occupancy;

QString Plain(const std::string& s) { return Q(s); }

// The room's own words in our texts go through a Piece: Plain, or Drawn
// (isolated, isolate.h) where they are drawn.
using Piece = QString (*)(const std::string&);

QString Drawn(const std::string& s) { return IsolatedText(s); }

// " by actor: reason", leaving out what the room did not say.
QString ByAndWhy(const TabState& s, Piece words) {
  // A kick by "ann" for "spam" reads "kicked by ann: spam"; without an actor it is "kicked: spam",
  // and with neither just "kicked".
  QString out;
  if (!s.actor.empty()) out += QStringLiteral(" by ") + words(s.actor);
  if (!s.reason.empty()) out += QStringLiteral(": ") + words(s.reason);
  return out;
}

QString LeftText(const TabState& s, Piece words) {
  switch (s.cause) {
    case LeftCause::Kicked:
      return QStringLiteral("kicked") + ByAndWhy(s, words);
    case LeftCause::Banned:
      return QStringLiteral("banned") + ByAndWhy(s, words);
    case LeftCause::AffiliationChanged:
      return QStringLiteral("removed: your affiliation changed") + ByAndWhy(s, words);
    case LeftCause::MembersOnly:
      return QStringLiteral("removed: the room became members-only");
    case LeftCause::ServiceShutdown:
      return QStringLiteral("the service shut down");
    case LeftCause::Destroyed: {
      QString out = QStringLiteral("the room was destroyed");
      if (!s.reason.empty()) out += QStringLiteral(": ") + words(s.reason);
      if (!s.alternateVenue.empty()) out += QStringLiteral("; it continues at ") + words(s.alternateVenue);
      return out;
    }
    case LeftCause::JoinRefused:
      return QStringLiteral("the join failed: ") + words(s.reason);
    case LeftCause::Disconnected:
      return QStringLiteral("disconnected");
    case LeftCause::NotRejoined:
      return QStringLiteral("not joined since the reconnect");
    case LeftCause::NotAnOccupant:
      return QStringLiteral("the room no longer counted you as an occupant");
    case LeftCause::Other:
    case LeftCause::None:
      break;
  }
  // Reached for a cause with no wording of its own; the actor and reason, if given, still say
  // something.
  return QStringLiteral("the room ended your occupancy") + ByAndWhy(s, words);
}

// What a role lets the user do, when it is not what an occupant usually has.
QString RoleText(const std::string& role) {
  // Roles without an entry give an empty text, which HasStateLine also reads as nothing worth
  // showing.
  if (role == "visitor") return QStringLiteral("; role: visitor (you cannot send messages)");
  if (role == "moderator") return QStringLiteral("; role: moderator");
  return {};
}

QString JoinedText(const TabState& s, Piece words) {
  // The parts follow in a fixed order. An assigned nick "bob" with the visitor role gives "joined
  // as bob (nickname given by the room); role: visitor (you cannot send messages)".
  QString out = QStringLiteral("joined as ") + words(s.nick);
  if (s.nickAssigned) out += QStringLiteral(" (nickname given by the room)");
  if (s.created) {
    out += QStringLiteral("; a new room: it did not exist and your join created it, with you as its only owner");
  }
  if (s.rejoined) out += QStringLiteral("; joined again after the room had lost you");
  return out + RoleText(s.role);
}

QString StateText(const TabState& s, Piece words) {
  switch (s.occupancy) {
    case Occupancy::Joining:
      return s.rejoining ? QStringLiteral("joining again: the room no longer counted you as an occupant")
                         : QStringLiteral("joining");
    case Occupancy::Joined:
      return JoinedText(s, words);
    case Occupancy::Left:
      return QStringLiteral("left: ") + LeftText(s, words);
  }
  return {};
}

// An ordinary join needs no line above the messages. Joining, having left, or anything unusual
// about the join does; an affiliation alone does not.
bool HasStateLine(const TabState& s) {
  return s.occupancy != Occupancy::Joined || s.nickAssigned || s.created || s.rejoined ||
         !RoleText(s.role).isEmpty();
}

}  // namespace

// Every case starts from a fresh TabState, so nothing of an earlier stay, such as a kick's reason,
// lingers unless it is carried over by name.
void ApplyRoomPresence(TabState& s, const sdk::RoomPresence& r) {
  switch (r.State) {
    case Occupancy::Joining:
      // No occupancy is set here, so the default of TabState stands for this case.
      s = TabState{};
      s.rejoining = r.Rejoining;
      return;
    case Occupancy::Joined: {
      // Later presences of a joined room (a nick change, a role change)
      // add to what the join said.
      const bool already = s.occupancy == Occupancy::Joined;
      // On the join itself the flag comes from the Joining report before it; on later presences it
      // is kept. A rejoin followed by a role change therefore still reads as joined again.
      const bool rejoined = already ? s.rejoined : s.rejoining;
      // The old value counts only while already joined, so a room created in an earlier stay is
      // not called new after a later join.
      const bool created = r.Created || (already && s.created);
      const bool assigned = r.NickAssigned || (already && s.nickAssigned);
      // Needed because the reset on the next line would lose the role and affiliation that a
      // presence may leave out.
      const TabState previous = s;
      s = TabState{};
      s.occupancy = Occupancy::Joined;
      s.nick = r.Nick;
      s.nickAssigned = assigned;
      s.created = created;
      s.rejoined = rejoined;
      // A presence that names no role keeps what the room said before.
      s.role = r.Role.empty() && already ? previous.role : r.Role;
      s.affiliation = r.Affiliation.empty() && already ? previous.affiliation : r.Affiliation;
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

QString RoomStateText(const TabState& s) { return StateText(s, Plain); }

QString DrawnRoomStateText(const TabState& s) { return StateText(s, Drawn); }

std::optional<QString> RoomStateLine(const TabState& s) {
  if (!HasStateLine(s)) return std::nullopt;
  return DrawnRoomStateText(s);
}

// Compares two joined states only, so joining and leaving give no notice; the state line tells of
// those. A role or affiliation that is empty on either side is unknown and is not reported as a
// change.
std::optional<QString> StandingChange(const TabState& before, const TabState& after) {
  if (before.occupancy != Occupancy::Joined || after.occupancy != Occupancy::Joined) return std::nullopt;
  QStringList changes;
  if (!before.role.empty() && !after.role.empty() && before.role != after.role) {
    QString change =
        QStringLiteral("Your role changed from %1 to %2").arg(Plain(before.role), Plain(after.role));
    // Going from participant to visitor adds that the user can no longer send, and visitor to
    // participant that they can again. Other changes, such as participant to moderator, name just
    // the two roles.
    if (after.role == "visitor") {
      change += QStringLiteral(": you can no longer send messages");
    } else if (before.role == "visitor") {
      change += QStringLiteral(": you can send messages again");
    }
    changes << change;
  }
  if (!before.affiliation.empty() && !after.affiliation.empty() && before.affiliation != after.affiliation) {
    changes << QStringLiteral("Your affiliation changed from %1 to %2")
                   .arg(Plain(before.affiliation), Plain(after.affiliation));
  }
  if (changes.isEmpty()) return std::nullopt;
  // One presence can change both, and both then share a single notice.
  return changes.join(QStringLiteral("; "));
}

void StyleRoomTabLabel(QTabWidget& tabs, int index, const TabState& s) {
  QTabBar* bar = tabs.tabBar();
  // Dimmed as other secondary text is (the placeholder colour): the theme
  // draws disabled text in the text colour itself. An invalid colour gives
  // the label back the bar's own text colour.
  const QColor colour =
      s.occupancy == Occupancy::Left ? bar->palette().color(QPalette::PlaceholderText) : QColor();
  bar->setTabTextColor(index, colour);
  tabs.setTabToolTip(index, DrawnRoomStateText(s));
}

void ShowTabState(AppState& state, MucTab& tab) {
  AssertUiThread();
  // Without its scroller the tab has no page to find in the tab widget. The state itself is
  // already stored by then.
  if (!tab.Scroller) return;
  if (state.tabs != nullptr) {
    const int index = state.tabs->indexOf(tab.Scroller);
    if (index >= 0) StyleRoomTabLabel(*state.tabs, index, tab.State);
  }
  // A state not worth a line is passed as an empty string, which replaces the text of an earlier
  // state.
  ShowMessageListStateLine(tab, RoomStateLine(tab.State).value_or(QString()));
}

void PresentRoomPresence(AppState& state, const sdk::RoomPresence& report) {
  AssertUiThread();
  auto tab = state.chatTabs.Find(ChatTabKey(report.Room.Bare()));
  if (!tab) return;
  // A copy, since ApplyRoomPresence changes the tab's state in place and StandingChange needs both
  // sides.
  const TabState before = tab->State;
  ApplyRoomPresence(tab->State, report);
  ShowTabState(state, *tab);
  if (auto change = StandingChange(before, tab->State)) {
    Message notice;
    notice.Content = change->toStdString();
    notice.ReplyID = kNotAReply;
    // The notice becomes a row like a received message, so it scrolls and marks the tab as one
    // does, but not as a mention.
    PresentMessage(state, tab, std::move(notice));
  }
}

}  // namespace zell
