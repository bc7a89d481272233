#pragma once
// What one tab has received: the identities of the messages it has shown, so
// that none is shown or notified twice; the room's stanza id of the last one,
// where an archive catch-up starts; whether what arrives now is the history
// the room sends on join; and, while a catch-up after a rejoin runs, the
// live messages held back so that the archived ones come first.
//
// Threads: the connection task admits and holds live messages and ends the
// join history, the room-joining task marks joins, a catch-up task admits
// archived messages and takes the held ones. Every access takes the
// ledger's own lock, held only for that access.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "conversation/provenance.h"
#include "conversation/seen_messages.h"
#include "sdk/types.h"
#include "xmpp/thread_annotations.h"

namespace zell {

class RoomLedger {
 public:
  using Clock = std::chrono::system_clock;

  // Live messages held while one catch-up runs, at most; later ones are let
  // through rather than kept without bound.
  static constexpr std::size_t kMaxHeld = 10'000;

  // A held live message, with where it came from.
  struct Held {
    sdk::XMPPChatMessage msg;
    Provenance from;
  };

  // True when the message is new to the tab; it is then recorded, and, for
  // a room message, its room stanza id, if any, becomes the last one.
  bool Admit(const MessageIdentity& id);
  // True when the tab has shown the message; records nothing.
  bool Knows(const MessageIdentity& id) const;
  // The room stanza id of the last admitted message that had one, or empty.
  std::string LastStanzaId() const;
  // When the tab last heard from the room: its last admitted message or its
  // first join, whichever came later; the epoch before either.
  Clock::time_point LastHeard() const;

  // A join of the room starts, and with it the join history. When the room
  // was joined before in this run (a rejoin after a reconnect), live
  // messages are held from now on for the catch-up of this join.
  void BeginJoin();
  // A join that holds nothing and catches nothing up (one from the menu)
  // starts: only its join history begins.
  void BeginJoinHistory();
  // For a room message arriving now: true while the room sends its join
  // history, which ends with the room's subject (SubjectArrived) or, from a
  // room that sends none, with the first message that carries no delay of
  // the room's (`roomStamped` false).
  bool InJoinHistory(bool roomStamped);
  // The room's subject arrived: true when an earlier one came since the
  // join began (a change of subject), false for the join's own.
  bool SubjectArrived();
  // The join completed. When messages are held, returns the number of the
  // catch-up that is to release them (never 0); else 0.
  std::uint64_t JoinSucceeded();
  // The join failed: the same number as JoinSucceeded would give, but the
  // room does not count as joined.
  std::uint64_t JoinFailed();
  // Keeps a live message while holding; false when not holding (or full).
  bool Hold(const sdk::XMPPChatMessage& msg, const Provenance& from);
  // For the catch-up numbered `catchUp`: the held messages in arrival order;
  // when there are none, holding ends, so a caller that loops until it gets
  // none has passed on every held message. A catch-up that a newer join has
  // replaced gets none and ends nothing.
  std::vector<Held> TakeHeld(std::uint64_t catchUp);
  bool Holding() const;
  // True when a held room message has the room stanza id of `id`, from the
  // same sender: a catch-up that reaches it has reached what the rejoin
  // brought live.
  bool HoldsStanzaId(const MessageIdentity& id) const;

 private:
  mutable xmpp::Mutex mu_;
  SeenMessages seen_ GUARDED_BY(mu_);
  std::string lastStanzaId_ GUARDED_BY(mu_);
  Clock::time_point lastHeard_ GUARDED_BY(mu_){};
  bool joinedBefore_ GUARDED_BY(mu_) = false;
  bool holding_ GUARDED_BY(mu_) = false;
  bool joinHistory_ GUARDED_BY(mu_) = false;
  bool subjectSinceJoin_ GUARDED_BY(mu_) = false;
  std::uint64_t catchUp_ GUARDED_BY(mu_) = 0;  // number of the latest join that began holding
  std::vector<Held> held_ GUARDED_BY(mu_);
  std::unordered_set<std::string> heldStanzaIds_ GUARDED_BY(mu_);  // sender, NUL, stanza id
};

}  // namespace zell
