#include "conversation/room_occupants.h"

#include <utility>

namespace zell {

bool OccupantInbox::Add(const sdk::OccupantPresence& presence) {
  xmpp::MutexLock lock(mu_);
  const bool wasEmpty = !waiting_.clear && waiting_.presences.empty();
  waiting_.presences.push_back(presence);
  return wasEmpty;
}

bool OccupantInbox::AddClear() {
  xmpp::MutexLock lock(mu_);
  const bool wasEmpty = !waiting_.clear && waiting_.presences.empty();
  waiting_.presences.clear();
  waiting_.clear = true;
  return wasEmpty;
}

OccupantInbox::Batch OccupantInbox::Take() {
  xmpp::MutexLock lock(mu_);
  return std::exchange(waiting_, {});
}

}  // namespace zell
