/*
 * Records under one mutex what a room's tab has received, and holds messages back while a rejoin
 * is caught up. BeginJoin on a rejoin starts the holding under a new catch-up number,
 * JoinSucceeded or JoinFailed returns that number, and TakeHeld gives the held messages out for
 * it. TakeHeld has to be called until it finds nothing held, as only that call ends the holding.
 */
#include "conversation/room_ledger.h"

#include <algorithm>
#include <utility>

namespace zell {
namespace {

std::string HeldKey(const MessageIdentity& id) {
  std::string key = id.sender;
  // The separator keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise both give
  // "abc".
  key.push_back('\0');
  key.append(id.roomStanzaId);
  return key;
}

}  // namespace

bool RoomLedger::Admit(const MessageIdentity& id) {
  xmpp::MutexLock lock(mu_);
  if (!seen_.Admit(id)) return false;
  // A private message says nothing of where the room is.
  if (!id.roomMessage) return true;
  if (!id.roomStanzaId.empty()) lastStanzaId_ = id.roomStanzaId;
  lastHeard_ = Clock::now();
  return true;
}

bool RoomLedger::Knows(const MessageIdentity& id) const {
  xmpp::MutexLock lock(mu_);
  return seen_.Contains(id);
}

std::string RoomLedger::LastStanzaId() const {
  xmpp::MutexLock lock(mu_);
  return lastStanzaId_;
}

RoomLedger::Clock::time_point RoomLedger::LastHeard() const {
  xmpp::MutexLock lock(mu_);
  return lastHeard_;
}

void RoomLedger::BeginJoin() {
  xmpp::MutexLock lock(mu_);
  joinHistory_ = true;
  subjectSinceJoin_ = false;
  if (!joinedBefore_) return;
  holding_ = true;
  ++catchUp_;
}

std::uint64_t RoomLedger::JoinSucceeded() {
  xmpp::MutexLock lock(mu_);
  joinedBefore_ = true;
  if (holding_) return catchUp_;
  // Only a first join sets the time: after a rejoin the catch-up reads it as
  // the moment the tab stopped hearing from the room.
  lastHeard_ = std::max(lastHeard_, Clock::now());
  return 0;
}

std::uint64_t RoomLedger::JoinFailed() {
  xmpp::MutexLock lock(mu_);
  return holding_ ? catchUp_ : 0;
}

void RoomLedger::BeginJoinHistory() {
  xmpp::MutexLock lock(mu_);
  joinHistory_ = true;
  subjectSinceJoin_ = false;
}

bool RoomLedger::InJoinHistory(bool roomStamped) {
  xmpp::MutexLock lock(mu_);
  // One message without the room's stamp ends the history for good; later stamped ones count as
  // live until the next join begins.
  if (!roomStamped) joinHistory_ = false;
  return joinHistory_;
}

bool RoomLedger::SubjectArrived() {
  xmpp::MutexLock lock(mu_);
  joinHistory_ = false;
  return std::exchange(subjectSinceJoin_, true);
}

bool RoomLedger::Hold(const sdk::XMPPChatMessage& msg, const Provenance& from) {
  xmpp::MutexLock lock(mu_);
  if (!holding_ || held_.size() >= kMaxHeld) return false;
  held_.push_back({msg, from});
  if (const MessageIdentity id = IdentityOf(msg); !id.roomStanzaId.empty()) heldStanzaIds_.emplace(HeldKey(id));
  return true;
}

std::vector<RoomLedger::Held> RoomLedger::TakeHeld(std::uint64_t catchUp) {
  xmpp::MutexLock lock(mu_);
  // A rejoin during catch-up 1 makes the number 2, so the older task gets nothing and the held
  // messages stay for the newer one.
  if (catchUp != catchUp_) return {};
  if (held_.empty()) {
    holding_ = false;
    heldStanzaIds_.clear();
  }
  // Holding goes on after a batch is handed out, so messages that arrive while the caller works
  // through it queue up for the next call.
  return std::exchange(held_, {});
}

bool RoomLedger::HoldsStanzaId(const MessageIdentity& id) const {
  xmpp::MutexLock lock(mu_);
  return heldStanzaIds_.contains(HeldKey(id));
}

bool RoomLedger::Holding() const {
  xmpp::MutexLock lock(mu_);
  return holding_;
}

}  // namespace zell
