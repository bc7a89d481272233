#pragma once
// The reactions (XEP-0444) to one row: one set per occupant, each new set
// replacing that occupant's previous one, bounded in reactors and in
// distinct reactions so that no row grows without bound. Plain data, UI
// thread only (it hangs off a row's record).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zell {

class RowReactions {
 public:
  static constexpr std::size_t kMaxReactors = 64;
  static constexpr std::size_t kMaxDistinct = 32;

  // One chip: a reaction, how many reacted so, and who (nicks, ", "-joined).
  struct Chip {
    std::string emoji;
    int count = 0;
    std::string who;
  };

  // Sets the reactions of the occupant `occupant` (a digest, 0 when the room
  // gives none: then `nick` tells occupants apart); an empty set removes
  // theirs. False, and nothing changes, when a bound would be passed.
  bool Put(std::uint64_t occupant, const std::string& nick, std::vector<std::string> emojis);
  bool Empty() const { return sets_.empty(); }
  // In the order each reaction first came.
  std::vector<Chip> Chips() const;

 private:
  struct Set {
    std::uint64_t occupant = 0;
    std::string nick;
    std::vector<std::string> emojis;
  };
  std::vector<Set> sets_;
};

}  // namespace zell
