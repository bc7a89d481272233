#pragma once
// The current conversation: the MucTab whose Scroller is the content of the
// selected tab. UI thread.
#include <memory>
#include <optional>

#include "conversation/records.h"

namespace zell {

struct AppState;

// nullptr for the welcome tab, no selection, or a tab without a record.
std::shared_ptr<MucTab> CurrentConversation(const AppState& state);

// The row at `selectedId` of `tab`, when it is one of its rows.
const Message* SelectedRecord(const AppState& state, const MucTab& tab);

}  // namespace zell
