#include "conversation/occupant_roster.h"

#include <algorithm>
#include <utility>

#include "text/nick_text.h"

namespace zell {
namespace {

// Enough of the nick to order the list by; the nick's bytes break a tie.
constexpr std::size_t kFoldedBytes = 128;

// What a look-up needs: the key and the order.
Occupant Probe(std::string_view nick, sdk::OccupantRole role) {
  Occupant o;
  o.nick = std::string(nick);
  const std::string_view head = nick.substr(0, kFoldedBytes);
  o.folded = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())).toCaseFolded();
  o.role = role;
  return o;
}

QString Shown(const std::string& nick) { return NickLineText(nick); }

// The list's order: the role's rank (the enumeration's order), then the
// folded nick, then the nick itself, so that no two occupants tie.
bool Before(const Occupant& a, const Occupant& b) {
  if (a.role != b.role) return a.role < b.role;
  if (const int c = a.folded.compare(b.folded); c != 0) return c < 0;
  return a.nick < b.nick;
}

Occupant FromPresence(const sdk::OccupantPresence& p) {
  Occupant o = Probe(p.Nick, p.Role);
  o.shown = Shown(o.nick);
  o.affiliation = p.Affiliation;
  o.show = p.Show;
  o.self = p.Self;
  return o;
}

bool SameStanding(const Occupant& a, const Occupant& b) {
  return a.role == b.role && a.affiliation == b.affiliation && a.show == b.show && a.self == b.self;
}

}  // namespace

std::size_t OccupantRoster::PlaceOf(const Occupant& o, std::optional<std::size_t> skip) const {
  const auto at = std::lower_bound(
      rows_.begin(), rows_.end(), o,
      [](const std::unique_ptr<Occupant>& row, const Occupant& key) { return Before(*row, key); });
  auto p = static_cast<std::size_t>(at - rows_.begin());
  if (skip && *skip < p) --p;
  return p;
}

std::optional<std::size_t> OccupantRoster::RowOf(std::string_view nick) const {
  auto it = roles_.find(std::string(nick));
  if (it == roles_.end()) return std::nullopt;
  const std::size_t p = PlaceOf(Probe(nick, it->second));
  if (p < rows_.size() && rows_[p]->nick == nick) return p;
  return std::nullopt;
}

OccupantRoster::Outcome OccupantRoster::Apply(const sdk::OccupantPresence& presence,
                                              RosterObserver& observer) {
  const std::optional<std::size_t> row = RowOf(presence.Nick);
  // Every presence of the user's own occupant carries the room's status
  // 110; one without it does not speak for the user.
  if (row && rows_[*row]->self && !presence.Self) return Outcome::NotSelf;
  if (presence.Available) return row ? Update(*row, presence, observer) : Join(presence, observer);
  if (!row) return Outcome::NotListed;
  if (presence.Exit == sdk::OccupantExit::NickChanged) return Rename(*row, presence.NewNick, observer);
  Remove(*row, observer);
  return Outcome::Applied;
}

OccupantRoster::Outcome OccupantRoster::Join(const sdk::OccupantPresence& presence,
                                             RosterObserver& observer) {
  if (rows_.size() >= kMaxOccupants) {
    return std::exchange(refusalTold_, true) ? Outcome::RefusedAgain : Outcome::Refused;
  }
  Occupant o = FromPresence(presence);
  const std::size_t p = PlaceOf(o);
  observer.BeginInsert(static_cast<int>(p));
  roles_.emplace(o.nick, o.role);
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(p), std::make_unique<Occupant>(std::move(o)));
  observer.EndInsert();
  return Outcome::Applied;
}

OccupantRoster::Outcome OccupantRoster::Update(std::size_t row, const sdk::OccupantPresence& presence,
                                               RosterObserver& observer) {
  Occupant o = FromPresence(presence);
  if (SameStanding(*rows_[row], o)) return Outcome::Unchanged;
  roles_[o.nick] = o.role;
  Reseat(row, std::move(o), observer);
  return Outcome::Applied;
}

// The same occupant under a new nick: its row moves, nothing else changes,
// until the room's presence for the new nick says more.
OccupantRoster::Outcome OccupantRoster::Rename(std::size_t row, const std::string& newNick,
                                               RosterObserver& observer) {
  const Occupant& old = *rows_[row];
  if (newNick == old.nick) return Outcome::Unchanged;
  if (RowOf(newNick)) {
    // Someone holds the new nick already: the room's later presence for it
    // tells who is there.
    Remove(row, observer);
    return Outcome::Applied;
  }
  Occupant o = Probe(newNick, old.role);
  o.shown = Shown(o.nick);
  o.affiliation = old.affiliation;
  o.show = old.show;
  o.self = old.self;
  roles_.erase(old.nick);
  roles_.emplace(o.nick, o.role);
  Reseat(row, std::move(o), observer);
  return Outcome::Applied;
}

void OccupantRoster::Remove(std::size_t row, RosterObserver& observer) {
  observer.BeginRemove(static_cast<int>(row));
  roles_.erase(rows_[row]->nick);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  observer.EndRemove();
  if (rows_.size() + kRefusalRearm <= kMaxOccupants) refusalTold_ = false;
}

void OccupantRoster::Reseat(std::size_t row, Occupant changed, RosterObserver& observer) {
  const std::size_t to = PlaceOf(changed, row);
  if (to != row) {
    observer.BeginMove(static_cast<int>(row), static_cast<int>(to));
    const auto at = rows_.begin();
    const auto from = static_cast<std::ptrdiff_t>(row);
    const auto dest = static_cast<std::ptrdiff_t>(to);
    if (to > row) {
      std::rotate(at + from, at + from + 1, at + dest + 1);
    } else {
      std::rotate(at + dest, at + from, at + from + 1);
    }
    *rows_[to] = std::move(changed);
    observer.EndMove();
  } else {
    *rows_[to] = std::move(changed);
  }
  observer.Changed(static_cast<int>(to));
}

void OccupantRoster::Clear() {
  rows_.clear();
  roles_.clear();
  refusalTold_ = false;
}

}  // namespace zell
