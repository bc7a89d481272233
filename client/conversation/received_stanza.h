#pragma once
// A row's record keeps of its received stanza only what answering it needs
// (ReceivedStanza, records.h). These turn a stanza into that, and the record
// back into the message that a reply or a displayed marker is built from.
// Plain functions on values, for any thread.
#include "conversation/records.h"
#include "sdk/types.h"

namespace zell {

// What the row of `msg` keeps of it.
ReceivedStanza KeepForAnswers(const sdk::XMPPChatMessage& msg);

// The received message that `m`, a record of `tab`, shows, with every part
// that ReplyToEvent and MarkAsRead read: sender, type, ids and the received
// text. An empty message for a local record.
sdk::XMPPChatMessage AnsweredMessage(const MucTab& tab, const Message& m);

}  // namespace zell
