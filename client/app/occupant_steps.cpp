#include "app/occupant_steps.h"

#include <memory>
#include <utility>

#include "app/app_state.h"
#include "app/ui_queue.h"
#include "base/ui_thread.h"
#include "conversation/records.h"
#include "timeline/occupant_pane.h"

namespace zell {

sdk::OccupantPresenceHandler MakeOccupantHandler(AppState& state) {
  return [&state](sdk::XmppClient&, const sdk::OccupantPresence& presence) {
    auto tab = state.chatTabs.Find(presence.Room.String());
    if (!tab || !tab->isMuc) return;
    RunOnUiThread([tab = std::move(tab), presence] {
      tab->Occupants.waiting.push_back(presence);
      TakeInOccupantsSoon(*tab);
    });
  };
}

void ForgetOccupantsOnExit(AppState& state, const sdk::RoomPresence& report) {
  AssertUiThread();
  if (report.State == sdk::Occupancy::Joined) return;
  auto tab = state.chatTabs.Find(report.Room.String());
  if (!tab || !tab->isMuc) return;
  tab->Occupants.ClearSoon();
  TakeInOccupantsSoon(*tab);
}

}  // namespace zell
