#pragma once
// Which room messages that mention the user are worth a desktop
// notification: only what others say in the room now. The tab still marks
// every mention it shows.
//
// Threads: NotifiesMention runs where room messages are shown (the
// connection task, a catch-up task); NoteOwnPresence runs on the connection
// task, before the messages that follow the presence.
#include "conversation/provenance.h"
#include "conversation/records.h"
#include "sdk/rooms.h"
#include "sdk/types.h"

namespace zell {

struct AppState;

// False for the user's own message (`ownEcho`: the room's echo of one this
// client awaits; or one from the user's nick in the room) and for a copy the
// room stamped (its join history, its archive) with a time before the
// user's first join of the room.
bool NotifiesMention(const MucTab& tab, const sdk::XMPPChatMessage& msg, const Provenance& from, bool ownEcho);

// The room's presence for the user: from now on its nick is the user's own.
void NoteOwnPresence(AppState& state, const sdk::RoomPresence& report);

}  // namespace zell
