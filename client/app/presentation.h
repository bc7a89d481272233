#pragma once
// Showing a received message in its conversation tab.
#include <memory>

#include "conversation/records.h"

namespace zell {

struct AppState;

// Appends `msg` to the tab's Messages, starts its image download, refreshes
// the list and, when scrollDownOnNewMessage is on, scrolls to the last row.
// Marks the tab when it is not the one shown (tab_marks.h), with the accent
// when the message mentions the user. UI thread; the inbound handlers queue
// it through RunOnUiThread.
void PresentMessage(AppState& state, std::shared_ptr<MucTab> tab, Message msg, bool mentionsUser = false);

// PresentMessage for a step of the UI queue that may have many like it
// behind (the inbound handlers' steps): the record is appended and marked
// at once, but the list takes in the rows of one slice of the queue, and
// follows the end, once when the slice ends (RefreshMessageListSoon).
void PresentQueuedMessage(AppState& state, std::shared_ptr<MucTab> tab, Message msg, bool mentionsUser = false);

}  // namespace zell
