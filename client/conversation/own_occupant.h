#pragma once
// Who the user is in one room, as the room's presence for the user last
// said: the nick the room knows the user by, and since when the user has
// been in the room in this run. A room message from that nick is the
// user's own (sent from this client or another of the user's); one the room
// stamped before that time was said before the user came.
//
// Threads: the connection task sets it from the room's presence for the
// user and reads it when a room message arrives, a catch-up task reads it
// too. Every access takes the own lock, held only for that access.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zell {

class OwnOccupant {
 public:
  using Clock = std::chrono::system_clock;

  // The room says the user is in it under `nick`, at `now`. Only the first
  // join of the run sets the time: a rejoin after a lost connection goes on
  // with the same stay.
  void Joined(std::string nick, Clock::time_point now = Clock::now());
  // The user is not in the room (joining, left, disconnected): the next
  // Joined is a rejoin.
  void NotJoined();
  // True once the user has joined the room again in this run, after being
  // out of it: from then on a stamped copy may be one missed while out.
  bool Rejoined() const;
  // True when a room message from `nick` is the user's own: by the nick the
  // room gave, else, before the room said any, by `askedFor`, the nick the
  // user joined with.
  bool IsOwnNick(std::string_view nick, std::string_view askedFor) const;
  // When the room first said the user is in it; none before that.
  std::optional<Clock::time_point> Since() const;

 private:
  mutable std::mutex mu_;
  std::string nick_;  // empty until the room said
  std::optional<Clock::time_point> since_;
  bool in_ = false;        // in the room now
  bool rejoined_ = false;  // joined again after being out
};

}  // namespace zell
