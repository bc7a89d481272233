#pragma once
// A room tab's occupants: the list shown, and the presences that arrived
// since it last took them in. The inbound handlers add presences to the
// inbox as they come, and a clear when the user leaves the room or joins it
// anew; the UI thread takes the inbox whole, at most a few times a second
// during a flood, so a flood of presences costs one update of the view per
// take-in, not one step each. While the UI thread is busy, a later plain
// presence of a nick takes the place of the one that waits for it, and the
// inbox holds at most kMaxWaiting: a flood costs bounded memory.
//
// Threads: `inbox` guards itself (any thread adds, the UI thread takes);
// `roster` and `takeInDue` are the UI thread's.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/keyed_hash.h"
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

  // More waiting presences than a full list has rows, and then some: a
  // room's whole join fits while the UI thread is busy.
  static constexpr std::size_t kMaxWaiting = OccupantRoster::kMaxOccupants * 3 / 2;

  enum class Added {
    First,         // the inbox was empty: the caller asks the UI thread to take it in
    Queued,        // waits with others, or took the place of this nick's last one
    Refused,       // the inbox is full: the first refusal since the last take-in
    RefusedAgain,  // and every one after it
  };

  // Any thread.
  Added Add(const sdk::OccupantPresence& presence);
  // Any thread: the user's stay ended (left, or joining again); what waits
  // is about that stay and goes.
  bool AddClear();
  // Any thread: how many presences wait.
  std::size_t Waiting();
  // UI thread: all that waits, leaving the inbox empty.
  Batch Take();

 private:
  xmpp::Mutex mu_;
  Batch waiting_ GUARDED_BY(mu_);
  // By the nick's hash, the last waiting presence that names it (as its
  // nick, or as the new nick of a nick change): the one a later presence
  // may replace once its nick is seen to be the same. Two nicks of one
  // hash only wait side by side. The hash is keyed, so that nicks the room
  // sends can neither pile into one bucket nor stop each other merging.
  const KeyedHash nickHash_ = KeyedHash::Random();
  std::unordered_map<std::uint64_t, std::size_t> last_ GUARDED_BY(mu_);
  bool refusalTold_ GUARDED_BY(mu_) = false;
};

struct RoomOccupants {
  OccupantRoster roster;
  OccupantInbox inbox;
  // A take-in is asked for and has not run yet.
  bool takeInDue = false;
};

}  // namespace zell
