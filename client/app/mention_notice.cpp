#include "app/mention_notice.h"

#include <chrono>

#include "app/app_state.h"
#include "conversation/row_details.h"

namespace zell {

bool NotifiesMention(const MucTab& tab, const sdk::XMPPChatMessage& msg, const Provenance& from, bool ownEcho) {
  if (ownEcho || tab.Own.IsOwnNick(msg.From.Resource(), tab.Nick)) return false;
  if (from.roomStamp.empty()) return true;
  // A stamped copy was said while the user was in the room only when it is
  // no older than the first join: then it was missed while the connection
  // was down, and the rejoin brings it once.
  const auto since = tab.Own.Since();
  const auto stamp = ParseStamp(from.roomStamp);
  if (!since || !stamp) return false;
  // A room's stamp is often to the second: one said in the second of the
  // join counts as said after it.
  const auto joinedSecond = std::chrono::floor<std::chrono::seconds>(since->time_since_epoch());
  return stamp->toMSecsSinceEpoch() >= std::chrono::duration_cast<std::chrono::milliseconds>(joinedSecond).count();
}

void NoteOwnPresence(AppState& state, const sdk::RoomPresence& report) {
  if (report.State != sdk::Occupancy::Joined || report.Nick.empty()) return;
  if (auto tab = state.chatTabs.Find(ChatTabKey(report.Room))) tab->Own.Joined(report.Nick);
}

}  // namespace zell
