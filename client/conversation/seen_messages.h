#pragma once
// Recognising a message that a tab has shown already: the same message comes
// again when a room replays its history on a rejoin, when the archive catch-up
// overlaps that history, or when a server repeats a stanza.
//
// Two messages are the same when they are of the same kind (a room message
// or a private one), come from the same sender (full address) and, by the
// strongest key both carry:
//   1. the room's stanza id (the `stanza-id` whose `by` is the room, on a
//      room message) is equal;
//   2. otherwise, the `origin-id` is equal;
//   3. otherwise, body and the room's delay stamp are equal. A copy without
//      the room's stamp is live, not a replay, and never matches by this key.
// So nobody's message can stand for somebody else's, and a private message
// can never stand for a room message.
// Plain data, no lock: the owner guards it (see RoomLedger).
//
// Every message of a tab is kept here for the whole run, so each key is
// kept as its keyed 64-bit digest (keyed_hash.h) instead of its text, in a
// flat table (digest_set.h): some 16 bytes a key.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/digest_set.h"
#include "base/keyed_hash.h"
#include "sdk/types.h"

namespace zell {

// The keys of one received message; empty text means the message lacks it.
// Except for the sender's address, the keys refer into the message they
// were taken from (and the stamp given for it), which outlive them.
struct MessageIdentity {
  bool roomMessage = false;  // a "groupchat" message, else a private one
  std::string_view roomStanzaId;
  std::string_view originId;
  std::string sender;
  std::string_view body;
  std::string_view delayStamp;  // the room's stamp, never one the sender wrote
};

// The keys of `msg`, referring into it and into `roomStamp`, the room's
// stamp on this copy (provenance.h).
MessageIdentity IdentityOf(const sdk::XMPPChatMessage& msg, std::string_view roomStamp = {});

class SeenMessages {
 public:
  bool Contains(const MessageIdentity& id) const;
  void Add(const MessageIdentity& id);
  // Contains, and Add when new: true when `id` is new.
  bool Admit(const MessageIdentity& id);

 private:
  using Keys = DigestSet;
  // Each key is filed under what the shown message carried, so a comparison
  // uses the strongest key both messages have: origin keys by whether the
  // shown message had a room stanza id, stamped keys by whether it had a
  // room stanza id and an origin id.
  Keys stanzaIds_;
  std::array<Keys, 2> origins_;                  // [had stanza id]
  std::array<std::array<Keys, 2>, 2> stamped_;  // [had stanza id][had origin id]
  KeyedHash digest_ = KeyedHash::Random();
  // Where a key made of several parts is put together for its digest, kept
  // so that the text of each message needs no allocation of its own.
  mutable std::string scratch_;
};

}  // namespace zell
