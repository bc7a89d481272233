#include "conversation/room_ledger.h"

#include <algorithm>
#include <utility>

namespace zell {

bool RoomLedger::Admit(const MessageIdentity& id) {
  std::lock_guard lock(mu_);
  if (!seen_.Admit(id)) return false;
  if (!id.roomStanzaId.empty()) lastStanzaId_ = id.roomStanzaId;
  lastHeard_ = Clock::now();
  return true;
}

bool RoomLedger::Knows(const MessageIdentity& id) const {
  std::lock_guard lock(mu_);
  return seen_.Contains(id);
}

std::string RoomLedger::LastStanzaId() const {
  std::lock_guard lock(mu_);
  return lastStanzaId_;
}

RoomLedger::Clock::time_point RoomLedger::LastHeard() const {
  std::lock_guard lock(mu_);
  return lastHeard_;
}

void RoomLedger::BeginJoin() {
  std::lock_guard lock(mu_);
  if (!joinedBefore_) return;
  holding_ = true;
  ++catchUp_;
}

std::uint64_t RoomLedger::JoinSucceeded() {
  std::lock_guard lock(mu_);
  joinedBefore_ = true;
  if (holding_) return catchUp_;
  // Only a first join sets the time: after a rejoin the catch-up reads it as
  // the moment the tab stopped hearing from the room.
  lastHeard_ = std::max(lastHeard_, Clock::now());
  return 0;
}

std::uint64_t RoomLedger::JoinFailed() {
  std::lock_guard lock(mu_);
  return holding_ ? catchUp_ : 0;
}

bool RoomLedger::Hold(const sdk::XMPPChatMessage& msg) {
  std::lock_guard lock(mu_);
  if (!holding_ || held_.size() >= kMaxHeld) return false;
  held_.push_back(msg);
  if (const std::string_view id = IdentityOf(msg).roomStanzaId; !id.empty()) heldStanzaIds_.emplace(id);
  return true;
}

std::vector<sdk::XMPPChatMessage> RoomLedger::TakeHeld(std::uint64_t catchUp) {
  std::lock_guard lock(mu_);
  if (catchUp != catchUp_) return {};
  if (held_.empty()) {
    holding_ = false;
    heldStanzaIds_.clear();
  }
  return std::exchange(held_, {});
}

bool RoomLedger::HoldsStanzaId(std::string_view id) const {
  std::lock_guard lock(mu_);
  return heldStanzaIds_.contains(std::string(id));
}

bool RoomLedger::Holding() const {
  std::lock_guard lock(mu_);
  return holding_;
}

}  // namespace zell
