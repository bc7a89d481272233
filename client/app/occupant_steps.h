#pragma once
// The road of a room's presences to its tab's occupant list: the handler
// runs on the connection task and queues one step per presence; the step
// adds it to the tab's waiting presences, which the list takes in once per
// turn of the UI queue (timeline/occupant_pane.h).
#include "sdk/occupants.h"
#include "sdk/rooms.h"

namespace zell {

struct AppState;

// The client's OccupantHandler; `state` outlives the client.
sdk::OccupantPresenceHandler MakeOccupantHandler(AppState& state);

// UI thread: when `report` says the user is not in the room (left, or
// joining it again), its list is emptied; the next join's presences fill
// it again.
void ForgetOccupantsOnExit(AppState& state, const sdk::RoomPresence& report);

}  // namespace zell
