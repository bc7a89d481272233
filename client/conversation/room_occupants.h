#pragma once
// A room tab's occupants: the list shown, and the presences that arrived
// since it last took them in. The inbound handlers add presences to the
// inbox as they come, and a clear when the user leaves the room or joins it
// anew; the UI thread takes the inbox whole, at most a few times a second
// during a flood, so a flood of presences costs one update of the view per
// take-in, not one step each.
//
// Threads: `inbox` guards itself (any thread adds, the UI thread takes);
// `roster` and `takeInDue` are the UI thread's.
#include <vector>

#include "conversation/occupant_roster.h"
#include "sdk/occupants.h"
#include "xmpp/thread_annotations.h"

namespace zell {

class OccupantInbox {
 public:
  // What waits: when `clear`, the roster is emptied before the presences
  // are taken in.
  struct Batch {
    bool clear = false;
    std::vector<sdk::OccupantPresence> presences;
  };

  // Any thread. True when the inbox was empty, so that the caller asks the
  // UI thread to take it in.
  bool Add(const sdk::OccupantPresence& presence);
  // Any thread: the user's stay ended (left, or joining again); what waits
  // is about that stay and goes.
  bool AddClear();
  // UI thread: all that waits, leaving the inbox empty.
  Batch Take();

 private:
  xmpp::Mutex mu_;
  Batch waiting_ GUARDED_BY(mu_);
};

struct RoomOccupants {
  OccupantRoster roster;
  OccupantInbox inbox;
  // A take-in is asked for and has not run yet.
  bool takeInDue = false;
};

}  // namespace zell
