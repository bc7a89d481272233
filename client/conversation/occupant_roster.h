#pragma once
// The occupants of one room as its list shows them: sorted by role
// (moderators, participants, visitors, then those without a role), then by
// nick without regard to case. Presences change it one row at a time, and
// tell an observer each row they insert, remove, move or change, so a view
// follows without being rebuilt. UI thread only.
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/keyed_hash.h"
#include "sdk/occupants.h"

namespace zell {

struct Occupant {
  std::string nick;  // exactly as the room sends it: the key
  QString shown;     // the nick as text
  QString folded;    // the nick's start case-folded, for the order
  sdk::OccupantRole role = sdk::OccupantRole::None;
  sdk::OccupantAffiliation affiliation = sdk::OccupantAffiliation::None;
  sdk::OccupantShow show = sdk::OccupantShow::Available;
  bool self = false;  // the user
};

// Told of each change around it: Begin* before the rows change, End* after.
// A move names the row's place before and after it.
class RosterObserver {
 public:
  virtual ~RosterObserver() = default;
  virtual void BeginInsert(int row) = 0;
  virtual void EndInsert() = 0;
  virtual void BeginRemove(int row) = 0;
  virtual void EndRemove() = 0;
  virtual void BeginMove(int from, int to) = 0;
  virtual void EndMove() = 0;
  virtual void Changed(int row) = 0;
};

// Hashes nicks under a secret key: nicks come from the room, and must
// not be able to pile into one bucket of a table.
struct NickHash {
  KeyedHash keyed = KeyedHash::Random();
  std::size_t operator()(const std::string& nick) const { return keyed(nick); }
};

class OccupantRoster {
 public:
  // A room may list no more; a hostile one cannot make us keep more.
  static constexpr std::size_t kMaxOccupants = 10000;

  enum class Outcome {
    Applied,
    Unchanged,     // the presence said nothing new
    NotListed,     // the leave of someone not in the list
    Refused,       // the list is full: the first refusal since it filled
    RefusedAgain,  // and every one after, until kRefusalRearm rows are free again
    NotSelf,       // about the user's own row, without the room's word that it is
  };
  // A room at the cap that lets one leave and one join cannot make the
  // refusal be told for every join.
  static constexpr std::size_t kRefusalRearm = kMaxOccupants / 10;

  Outcome Apply(const sdk::OccupantPresence& presence, RosterObserver& observer);
  void Clear();

  std::size_t Size() const { return rows_.size(); }
  const Occupant& At(std::size_t row) const { return *rows_[row]; }
  std::optional<std::size_t> RowOf(std::string_view nick) const;

 private:
  Outcome Join(const sdk::OccupantPresence& presence, RosterObserver& observer);
  Outcome Update(std::size_t row, const sdk::OccupantPresence& presence, RosterObserver& observer);
  Outcome Rename(std::size_t row, const std::string& newNick, RosterObserver& observer);
  void Remove(std::size_t row, RosterObserver& observer);
  // Puts the changed occupant at `row` where the order wants it.
  void Reseat(std::size_t row, Occupant changed, RosterObserver& observer);
  // Where `o` goes among the rows, `skip` left out.
  std::size_t PlaceOf(const Occupant& o, std::optional<std::size_t> skip = std::nullopt) const;

  // Each row on the heap: a row inserted or moved in a long list shifts
  // pointers, not records.
  std::vector<std::unique_ptr<Occupant>> rows_;
  // Each listed nick's role: with the nick, the place of its row.
  std::unordered_map<std::string, sdk::OccupantRole, NickHash> roles_;
  bool refusalTold_ = false;
};

}  // namespace zell
