#include "app/mention_notice.h"

#include <chrono>

#include "app/app_state.h"
#include "conversation/row_details.h"

namespace zell {

bool NotifiesMention(const MucTab& tab, const sdk::XMPPChatMessage& msg, const Provenance& from, bool ownEcho) {
  if (ownEcho || tab.Own.IsOwnNick(msg.From.Resource(), tab.Nick)) return false;
  if (from.roomStamp.empty()) return true;
  // The first join's history was all said before the user came. After a
  // rejoin, a stamped copy no older than the first join was missed while
  // the connection was down, and the rejoin brings it once.
  if (!tab.Own.Rejoined()) return false;
  const auto since = tab.Own.Since();
  const auto stamp = ParseStamp(from.roomStamp);
  if (!since || !stamp) return false;
  // A room's stamp is often to the second: one said in the second of the
  // join counts as said after it.
  const auto joinedSecond = std::chrono::floor<std::chrono::seconds>(since->time_since_epoch());
  return stamp->toMSecsSinceEpoch() >= std::chrono::duration_cast<std::chrono::milliseconds>(joinedSecond).count();
}

void NoteOwnPresence(AppState& state, const sdk::RoomPresence& report) {
  auto tab = state.chatTabs.Find(ChatTabKey(report.Room));
  if (!tab) return;
  if (report.State != sdk::Occupancy::Joined) {
    tab->Own.NotJoined();
  } else if (!report.Nick.empty()) {
    tab->Own.Joined(report.Nick);
  }
}

}  // namespace zell
