/*
 * Keeps one set of reactions per occupant and sums them into chips for display. Put checks both
 * bounds before it changes anything, so a refused set leaves the earlier one standing. Chips are
 * computed afresh from the sets on each call.
 */
#include "conversation/row_reactions.h"

#include <algorithm>
#include <utility>

namespace zell {

bool RowReactions::Put(std::uint64_t occupant, const std::string& nick, std::vector<std::string> emojis) {
  // A set with a digest is matched by that alone, so a change of nick still finds it; nicks are
  // compared only between sets without one.
  auto same = [&](const Set& s) { return occupant != 0 ? s.occupant == occupant : s.occupant == 0 && s.nick == nick; };
  auto it = std::find_if(sets_.begin(), sets_.end(), same);
  if (emojis.empty()) {
    if (it != sets_.end()) sets_.erase(it);
    return true;
  }
  // Only a new reactor can hit this bound; one already listed may still replace their set when 64
  // are present.
  if (it == sets_.end() && sets_.size() >= kMaxReactors) return false;
  // The distinct reactions the row would show.
  std::vector<const std::string*> distinct;
  auto count = [&](const std::vector<std::string>& list) {
    for (const auto& e : list) {
      if (std::none_of(distinct.begin(), distinct.end(), [&](const std::string* d) { return *d == e; })) {
        distinct.push_back(&e);
      }
    }
  };
  for (const Set& s : sets_) {
    // The set about to be replaced is left out, as its reactions go away. If the others show 31
    // distinct ones, a new set may add one unseen reaction but not two, since 33 > 32.
    if (&s != std::to_address(it)) count(s.emojis);
  }
  count(emojis);
  if (distinct.size() > kMaxDistinct) return false;
  if (it == sets_.end()) {
    sets_.push_back(Set{occupant, nick, std::move(emojis)});
  } else {
    // Replaced in place, so the occupant keeps their position among the names, under the latest
    // nick.
    it->nick = nick;
    it->emojis = std::move(emojis);
  }
  return true;
}

std::vector<RowReactions::Chip> RowReactions::Chips() const {
  std::vector<Chip> chips;
  for (const Set& s : sets_) {
    for (const auto& e : s.emojis) {
      auto it = std::find_if(chips.begin(), chips.end(), [&](const Chip& c) { return c.emoji == e; });
      if (it == chips.end()) it = chips.insert(chips.end(), Chip{e, 0, {}});
      ++it->count;
      if (!it->who.empty()) it->who += ", ";
      it->who += s.nick;
    }
  }
  return chips;
}

}  // namespace zell
