#pragma once
// A row's record keeps of its received stanza only what answering it needs
// (ReceivedStanza, records.h). These turn a stanza into that, and the record
// back into the message that a reply or a displayed marker is built from.
// Plain functions on values, for any thread.
#include "conversation/records.h"
#include "sdk/types.h"

namespace zell {

// The text `m` showed as received: its Content, before the link pass when
// the pass rewrote it.
std::string ReceivedText(const Message& m);

// What the row of `msg` keeps of it.
ReceivedStanza KeepForAnswers(const sdk::XMPPChatMessage& msg);

// The received message that `m`, a record of `tab`, shows, with every part
// that ReplyToEvent and MarkAsRead read: sender, type, ids and the received
// text. An empty message for a local record.
sdk::XMPPChatMessage AnsweredMessage(const MucTab& tab, const Message& m);

// True when `m` shows a received stanza. Only such a row can be answered or
// marked as read: a local one (a send failure, a notice of ours) names no
// sender and no id, and anything built from it would go to the user's own
// account.
inline bool CameFromStanza(const Message& m) { return !m.Raw.Type.empty(); }

// Where an answer to `answered` (rebuilt from a record of `tab`) and its
// displayed marker go: the sender's bare address, but for an occupant's
// private message the occupant's address in the room (room@service/nick).
// A room passes a private message on only when it is sent there: the
// room's own address refuses a "chat" message.
xmpp::Jid AnswerAddress(const MucTab& tab, const sdk::XMPPChatMessage& answered);

// The reply `text` to `m`, a record of `tab` that came from a stanza, sent
// to AnswerAddress.
sdk::XMPPChatMessage MakeAnswer(const MucTab& tab, const Message& m, const std::string& text);

// The displayed marker for `m`, a record of `tab` that came from a stanza,
// sent to AnswerAddress; an error when the message names no id a marker
// can use (a room message without the room's stanza id).
xmpp::Result<sdk::ReadReceiptResponse> MakeMarker(const MucTab& tab, const Message& m);

}  // namespace zell
