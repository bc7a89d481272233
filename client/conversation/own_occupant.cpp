/*
 * Keeps the user's nick and stay in one room under one mutex; since_ is set once and never
 * cleared, so a later Joined that finds in_ false is what marks a rejoin.
 */
#include "conversation/own_occupant.h"

#include <utility>

namespace zell {

void OwnOccupant::Joined(std::string nick, Clock::time_point now) {
  std::lock_guard lock(mu_);
  nick_ = std::move(nick);
  if (!since_) {
    since_ = now;
  } else if (!in_) {
    rejoined_ = true;
  }
  in_ = true;
}

void OwnOccupant::NotJoined() {
  std::lock_guard lock(mu_);
  in_ = false;
}

bool OwnOccupant::Rejoined() const {
  std::lock_guard lock(mu_);
  return rejoined_;
}

bool OwnOccupant::IsOwnNick(std::string_view nick, std::string_view askedFor) const {
  std::lock_guard lock(mu_);
  const std::string_view own = nick_.empty() ? askedFor : std::string_view(nick_);
  // With both nicks empty nothing counts as the user's own, so an empty `nick` never matches.
  return !own.empty() && nick == own;
}

std::optional<OwnOccupant::Clock::time_point> OwnOccupant::Since() const {
  std::lock_guard lock(mu_);
  return since_;
}

}  // namespace zell
