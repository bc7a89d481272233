/*
 * Carries occupant presences from the connection to the UI thread through each room tab's inbox.
 * The handler adds a presence and queues a take-in step only if the inbox asks for one, so a burst
 * of presences costs one step. Leaving or rejoining sends a clear down the same road, which keeps
 * it in order with the presences around it.
 */
#include "app/occupant_steps.h"

#include <memory>
#include <utility>

#include "app/app_state.h"
#include "app/ui_queue.h"
#include "base/log.h"
#include "conversation/records.h"
#include "timeline/occupant_pane.h"

namespace zell {
namespace {

void QueueTakeIn(std::shared_ptr<MucTab> tab) {
  RunOnUiThread([tab = std::move(tab)] { TakeInOccupantsSoon(*tab); });
}

}  // namespace

sdk::OccupantPresenceHandler MakeOccupantHandler(AppState& state) {
  return [&state](sdk::XmppClient&, const sdk::OccupantPresence& presence) {
    auto tab = state.chatTabs.Find(presence.Room.String());
    if (!tab || !tab->isMuc) return;
    // One step for all that arrives before the UI thread takes it in.
    switch (tab->Occupants.inbox.Add(presence)) {
      case OccupantInbox::Added::First:
        QueueTakeIn(std::move(tab));
        break;
      case OccupantInbox::Added::Refused:
        qCDebug(lcClient) << "occupant presences of" << QString::fromStdString(presence.Room.String())
                          << "come faster than the list takes them in - dropping presences beyond"
                          << OccupantInbox::kMaxWaiting;
        break;
      case OccupantInbox::Added::Queued:
      case OccupantInbox::Added::RefusedAgain:
        break;
    }
  };
}

void ForgetOccupantsOnExit(AppState& state, const sdk::RoomPresence& report) {
  if (report.State == sdk::Occupancy::Joined) return;
  auto tab = state.chatTabs.Find(report.Room.String());
  if (!tab || !tab->isMuc) return;
  // The list is not emptied here: presences still waiting in the inbox would otherwise be drawn
  // after the clear.
  if (tab->Occupants.inbox.AddClear()) QueueTakeIn(std::move(tab));
}

}  // namespace zell
