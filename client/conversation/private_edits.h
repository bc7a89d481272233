#pragma once
// Corrections, reactions and retractions of private rows: an occupant's
// private message in its room's tab, a contact's message in a one-to-one
// tab. A private message carries no stanza id of the room, so a later
// stanza names it by its `id`; and the conversation is only its sender's
// and the user's, so only its sender may change the row or react to it:
// in a room the occupant's full address (room@service/nick, and the
// occupant id as well when the row and the stanza both have one), for a
// contact the contact's bare address, from any of their devices.
// UI thread only (they read a tab's Messages).
#include "conversation/room_edits.h"

namespace zell {

// True for a private message ("chat"), and for the row of one.
bool IsPrivate(const sdk::XMPPChatMessage& msg);
bool IsPrivateRow(const Message& row);

// True when `msg` comes from whoever sent the private row `row`.
bool SameSender(const MucTab& tab, const Message& row, const sdk::XMPPChatMessage& msg);

// As FindCorrected, FindRetracted and FindReacted, for private rows. Only
// the author retracts a private message: no room moderates it, and the
// archive keeps none of them.
EditTarget FindPrivateCorrected(const MucTab& tab, const sdk::XMPPChatMessage& msg);
EditTarget FindPrivateRetracted(const MucTab& tab, const sdk::XMPPChatMessage& msg);
EditTarget FindPrivateReacted(const MucTab& tab, const sdk::XMPPChatMessage& msg);

}  // namespace zell
