#pragma once
// Showing a stanza that changes an earlier row (a correction, a
// retraction, a moderation, the archive's tombstone of a retracted message,
// reactions) instead of adding one: a room's, or a private message's.
#include <memory>

#include "app/notice_policy.h"
#include "conversation/records.h"
#include "sdk/types.h"

namespace zell {

struct AppState;

// True when `msg` claims to change an earlier message.
inline bool ChangesAnotherRow(const sdk::XMPPChatMessage& msg) { return msg.Edits && msg.Edits->ChangesAnother(); }

// Queues the change for the UI thread, where the rows are: `shown` is the
// row `msg` would make (links passed), `mentioned` whether its text
// mentions the user, `fresh` whether the tab's ledger had not seen it. A
// correction that may not change its row, or names none, is shown as a new
// row (a private one notified as a private message); a retraction only
// changes a row. Any thread but the UI thread.
void QueueRoomEdit(AppState& state, NoticePolicy& notices, std::shared_ptr<MucTab> tab,
                   const sdk::XMPPChatMessage& msg, Message shown, bool mentioned, bool fresh);

}  // namespace zell
