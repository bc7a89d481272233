#pragma once
// The user's own room messages that the room has not sent back yet. A room
// shows the user's message by sending it back to every occupant, the user
// too; a message written into a connection that then dies may or may not
// have reached the room. Each one is kept, by its origin id, until its echo
// arrives: live, or after a reconnect in the room's join history or archive.
// One that the catch-up after a rejoin does not bring back is lost, and is
// handed out to be shown as not sent.
//
// Threads: the UI thread expects a message before its send task writes it,
// a send task forgets it when the write fails, the connection task and a
// catch-up task match echoes, the room-joining task marks rejoins, and the
// catch-up takes the lost ones. Every access takes the own lock, held only
// for that access.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/types.h"
#include "xmpp/thread_annotations.h"

namespace zell {

class AwaitedEchoes {
 public:
  // Kept at most; the oldest go first, unreported (a room that swallows a
  // thousand messages says so in other ways).
  static constexpr std::size_t kMaxAwaited = 1000;

  struct Own {
    std::string originId;  // also the stanza's id
    std::string nick;      // the user's nick in the room when it was sent
    std::string text;
    bool beforeJoin = false;  // sent before the latest join began
  };

  void Expect(Own own);
  // The write failed, or the room answered with an error: told elsewhere.
  void Forget(std::string_view originId);
  // True when `msg` is the room's echo of an awaited message (which is then
  // no longer awaited): a room message of the user's nick at the time with
  // its origin id.
  bool Echoed(const sdk::XMPPChatMessage& msg);
  // A join begins: what is awaited now was sent before it, on a session
  // that has ended or without the room.
  void JoinBegins();
  // The ones sent before the latest join that are still awaited: the
  // catch-up of that join has passed without them.
  std::vector<Own> TakeLost();
  // Every one still awaited: no session will bring them back.
  std::vector<Own> TakeAll();

 private:
  mutable xmpp::Mutex mu_;
  std::vector<Own> awaited_ GUARDED_BY(mu_);  // in the order sent
};

}  // namespace zell
