#include "conversation/room_occupants.h"

#include <utility>

namespace zell {

namespace {

bool IsNickChange(const sdk::OccupantPresence& p) { return p.Exit == sdk::OccupantExit::NickChanged; }

// Whether `later` may take the place of `waiting`, the last waiting
// presence that names its nick: both plain presences of that nick, from
// the user or both not, so that the list ends the same either way. A nick
// change ties two nicks and keeps its place in the order.
bool Replaces(const sdk::OccupantPresence& later, const sdk::OccupantPresence& waiting) {
  return !IsNickChange(later) && !IsNickChange(waiting) && waiting.Nick == later.Nick &&
         waiting.Self == later.Self;
}

}  // namespace

OccupantInbox::Added OccupantInbox::Add(const sdk::OccupantPresence& presence) {
  xmpp::MutexLock lock(mu_);
  std::vector<sdk::OccupantPresence>& waiting = waiting_.presences;
  const bool wasEmpty = !waiting_.clear && waiting.empty();
  if (auto it = last_.find(nickHash_(presence.Nick));
      it != last_.end() && Replaces(presence, waiting[it->second])) {
    waiting[it->second] = presence;
    return Added::Queued;
  }
  if (waiting.size() >= kMaxWaiting) {
    return std::exchange(refusalTold_, true) ? Added::RefusedAgain : Added::Refused;
  }
  waiting.push_back(presence);
  last_[nickHash_(presence.Nick)] = waiting.size() - 1;
  if (IsNickChange(presence)) last_[nickHash_(presence.NewNick)] = waiting.size() - 1;
  return wasEmpty ? Added::First : Added::Queued;
}

bool OccupantInbox::AddClear() {
  xmpp::MutexLock lock(mu_);
  const bool wasEmpty = !waiting_.clear && waiting_.presences.empty();
  waiting_.presences.clear();
  waiting_.clear = true;
  last_.clear();
  refusalTold_ = false;
  return wasEmpty;
}

std::size_t OccupantInbox::Waiting() {
  xmpp::MutexLock lock(mu_);
  return waiting_.presences.size();
}

OccupantInbox::Batch OccupantInbox::Take() {
  xmpp::MutexLock lock(mu_);
  last_.clear();
  refusalTold_ = false;
  return std::exchange(waiting_, {});
}

}  // namespace zell
