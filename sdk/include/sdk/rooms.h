#pragma once
// What the library tells the application about rooms beyond their messages:
// the user's own occupancy (joining, joined, left and why) and error answers
// to messages the user sent. Both handlers are optional fields of the client,
// set before the first Connect; they run on the task that reports the event
// (the serving task for what the server sends, the room-joining task for
// joins it starts) and must not block.
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "xmpp/jid.h"
#include "xmpp/stanza.h"
#include "xmpp/thread_annotations.h"

namespace sdk {

class XmppClient;

enum class Occupancy { Joining, Joined, Left };

// Why the user is not (any more) in a room.
enum class LeftCause {
  None,                // not left
  Kicked,              // 307
  Banned,              // 301
  AffiliationChanged,  // 321
  MembersOnly,         // 322
  ServiceShutdown,     // 332
  Destroyed,           // destroy element
  Other,               // our own unavailable presence without a known cause
  JoinRefused,         // the join was answered with an error
  Disconnected,        // the session that joined it ended
  NotRejoined,         // joined from the menu: not joined again after the reconnect
  NotAnOccupant,       // a self-ping found that the room no longer knows us
};

struct RoomPresence {
  xmpp::Jid Room;  // bare address
  Occupancy State = Occupancy::Joining;
  std::string Nick;           // our nick as the room knows it (Joined), else empty
  bool NickAssigned = false;  // the room gave or changed our nick (210, 303)
  bool Created = false;       // the join made a new room (201)
  LeftCause Cause = LeftCause::None;
  std::string Actor;           // who kicked or banned
  std::string Reason;          // the room's reason, or the refusal's text
  std::string AlternateVenue;  // where a destroyed room continues
  bool Rejoining = false;      // Joining again after a self-ping said we were gone
  // Joined: our role and affiliation as the room's item says, when it says
  // one of the values XEP-0045 defines; else empty. Actor and Reason then
  // tell who changed them and why, when the room says.
  std::string Role;         // "moderator", "participant" or "visitor"
  std::string Affiliation;  // "owner", "admin", "member" or "none"
};

// The two reports that carry little: a join under way, and a room left
// for a cause the room did not tell (with a text of ours as reason).
inline RoomPresence RoomJoining(xmpp::Jid room, bool rejoining = false) {
  RoomPresence p;
  p.Room = std::move(room);
  p.State = Occupancy::Joining;
  p.Rejoining = rejoining;
  return p;
}
inline RoomPresence RoomLeft(xmpp::Jid room, LeftCause cause, std::string reason = {}) {
  RoomPresence p;
  p.Room = std::move(room);
  p.State = Occupancy::Left;
  p.Cause = cause;
  p.Reason = std::move(reason);
  return p;
}

using RoomPresenceHandler = std::function<void(XmppClient&, const RoomPresence&)>;

// An error answer to a message (type "error").
struct MessageError {
  xmpp::Jid From;           // who answered: for a room, the room
  std::string ID;           // the answered message's id
  xmpp::StanzaError Error;  // condition, type and text
  bool AnswersSent = false; // the id is one of a message we sent
  xmpp::Jid SentTo;         // when AnswersSent: where it went
  std::string SentBody;     // when AnswersSent: its body
};

using MessageErrorHandler = std::function<void(XmppClient&, const MessageError&)>;

// A room's subject message (a "groupchat" message with `subject` and no
// `body`): a room sends one after the history it gives on join, so it ends
// that history. Called with the room's bare address.
struct RoomSubject {
  std::string SetBy;  // the nickname of who set it (the from resource), or empty
  std::string Text;   // as sent, unchecked; empty when the subject was cleared
};
using RoomSubjectHandler = std::function<void(XmppClient&, const xmpp::Jid& room, const RoomSubject& subject)>;

// The messages this client sent most recently, by id, so an error answer can
// be tied to its message. Bounded: the oldest go first. Any thread.
class SentMessages {
 public:
  static constexpr std::size_t kKept = 512;
  // Bodies are kept up to this many bytes.
  static constexpr std::size_t kMaxBody = 4096;

  struct Sent {
    std::string id;
    xmpp::Jid to;
    std::string body;
  };
  void Remember(Sent sent);
  std::optional<Sent> Find(const std::string& id) const;

 private:
  mutable xmpp::Mutex mu_;
  std::deque<Sent> sent_ GUARDED_BY(mu_);  // oldest first
};

}  // namespace sdk
