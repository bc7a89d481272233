#pragma once
// The occupancy state of a room tab: how the library's reports change it and
// how the tab shows it (its label dimmed when left, a tooltip with the
// cause, and a line under the list's rows that is not a message). UI thread.
#include <QString>
#include <optional>

#include "conversation/records.h"
#include "sdk/rooms.h"

class QTabWidget;

namespace zell {

struct AppState;

// The state after `report`.
void ApplyRoomPresence(TabState& state, const sdk::RoomPresence& report);

// The state in words.
QString RoomStateText(const TabState& state);
// The same as the tooltip and the state line draw it: the room's words in
// it (nicknames, actors, reasons) isolated (isolate.h).
QString DrawnRoomStateText(const TabState& state);

// The state line under the rows, or none when there is nothing to tell (a
// plain join).
std::optional<QString> RoomStateLine(const TabState& state);

// The notice that the user's role or affiliation changed between two states
// of a joined room, or none (not joined in both, or nothing known changed).
std::optional<QString> StandingChange(const TabState& before, const TabState& after);

// The label's look for this state at `index` of `tabs`: dimmed when left,
// the state as tooltip. Touches only the colour and the tooltip, so marks
// that others put into the label text compose with it.
void StyleRoomTabLabel(QTabWidget& tabs, int index, const TabState& state);

// Shows `tab.State` in its label, tooltip and state line.
void ShowTabState(AppState& state, MucTab& tab);

// Applies `report` to the tab of its room, if there is one, and shows it;
// a change of the user's role or affiliation also adds a notice row.
void PresentRoomPresence(AppState& state, const sdk::RoomPresence& report);

}  // namespace zell
