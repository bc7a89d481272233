#pragma once
// The message list of a conversation tab: a list view over the tab's
// Messages. UI thread only.
#include <QListView>

namespace zell {

struct AppState;
struct MucTab;

// Builds the list view for `tab` (which outlives it); selecting row i sets
// state.selectedId to i.
QListView* CreateMessageList(AppState& state, MucTab& tab);

// Tells the list that `tab.Messages` changed (rows appended or records
// updated).
void RefreshMessageList(MucTab& tab);

// Scrolls the list to its last row.
void ScrollMessageListToBottom(MucTab& tab);

}  // namespace zell
