#include "timeline/end_follower.h"

namespace zell {

void EndFollower::Keep() {
  if (!following_ || !hooks_.visible()) return;
  // Scrolling runs a layout that is still pending, which ends here again:
  // that inner call only asks this one for another round.
  if (keeping_) {
    keepAgain_ = true;
    return;
  }
  keeping_ = true;
  for (int round = 0; round < kRounds; ++round) {
    keepAgain_ = false;
    const bool remeasured = hooks_.measureEnd();
    if (remeasured) hooks_.layOut();
    hooks_.toEnd();
    if (!remeasured && !keepAgain_) break;
  }
  keeping_ = false;
}

}  // namespace zell
