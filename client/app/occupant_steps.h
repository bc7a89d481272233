#pragma once
// The road of a room's presences to its tab's occupant list: the handler
// runs on the connection task and adds each presence to the tab's inbox
// (conversation/room_occupants.h), queueing a step for the UI thread only
// when the inbox was empty; the list takes the inbox in whole
// (timeline/occupant_pane.h).
#include "sdk/occupants.h"
#include "sdk/rooms.h"

namespace zell {

struct AppState;

// The client's OccupantHandler; `state` outlives the client.
sdk::OccupantPresenceHandler MakeOccupantHandler(AppState& state);

// The thread that reports the user's occupancy: when `report` says the
// user is not in the room (left, or joining it again), its list is to be
// emptied, before any presence that comes after; the next join's
// presences fill it again.
void ForgetOccupantsOnExit(AppState& state, const sdk::RoomPresence& report);

}  // namespace zell
