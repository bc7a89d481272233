#pragma once
// A room tab's occupants: the list shown, and the presences that arrived
// since it last took them in. The inbound steps add to `waiting`; the list
// takes them in together, once per turn of the UI thread's queue, so a
// flood of presences costs one update of the view, not one each. UI thread
// only.
#include <vector>

#include "conversation/occupant_roster.h"
#include "sdk/occupants.h"

namespace zell {

struct RoomOccupants {
  OccupantRoster roster;
  std::vector<sdk::OccupantPresence> waiting;
  // The roster is to be emptied before `waiting` is taken in: the user
  // left the room, or is joining it again.
  bool clearDue = false;
  // A take-in is asked for and has not run yet.
  bool takeInDue = false;

  // Presences that arrived before the clear are about a stay that ended.
  void ClearSoon() {
    waiting.clear();
    clearDue = true;
  }
};

}  // namespace zell
