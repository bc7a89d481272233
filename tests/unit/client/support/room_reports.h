#pragma once
// The library's reports of the user's occupancy of room@muc.example, as the
// tests of a room tab's state spell them out.
#include <string>

#include "sdk/rooms.h"
#include "support/addresses.h"

namespace zelltest {

inline sdk::RoomPresence Joined(std::string nick, bool created = false, bool assigned = false) {
  sdk::RoomPresence p;
  p.Room = J("room@muc.example");
  p.State = sdk::Occupancy::Joined;
  p.Nick = std::move(nick);
  p.Created = created;
  p.NickAssigned = assigned;
  return p;
}

inline sdk::RoomPresence Left(sdk::LeftCause cause, std::string actor = {}, std::string reason = {},
                              std::string venue = {}) {
  sdk::RoomPresence p = sdk::RoomLeft(J("room@muc.example"), cause, std::move(reason));
  p.Actor = std::move(actor);
  p.AlternateVenue = std::move(venue);
  return p;
}

}  // namespace zelltest
