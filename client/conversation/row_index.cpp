/*
 * Finds a row's number from an id, storing digests in place of the id text. A record's own ids go
 * into tables that confirm a matching half digest against the record, while ids a row takes later
 * go into one that relies on the full digest. Both kinds are power-of-two arrays probed linearly,
 * with no removal, so the first empty slot ends a search. The records must therefore keep their
 * order and their own ids once filed.
 */
#include "conversation/row_index.h"

#include <limits>

#include "conversation/records.h"

namespace zell {

namespace {

// Slots filled at most, in fifths: the half digests keep the probes of a
// fuller table cheap, and the table lives as long as the tab.
constexpr std::size_t kMaxFifthsFull = 4;
constexpr unsigned kFirstBits = 6;
constexpr std::size_t kFirstSlots = std::size_t{1} << kFirstBits;

std::uint32_t HalfOf(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

}  // namespace

std::uint64_t RowIndex::KeyOf(const KeyedHash& digest, std::string_view id) {
  // Zero marks an empty slot in Table and a missing occupant id in OccupantKey, so a digest that
  // happens to be 0 is moved to 1.
  const std::uint64_t key = digest(id);
  return key == 0 ? 1 : key;
}

std::uint64_t RowIndex::OccupantKey(std::string_view occupantId) const {
  return occupantId.empty() ? 0 : Key(occupantId);
}

std::string_view RowIndex::RowTable::IdOf(const std::deque<Message>& rows, std::size_t row) const {
  // A record may be filed just before it is appended. Its empty id then matches nothing, because
  // the callers never pass an empty one.
  if (row >= rows.size()) return {};
  const Message& m = rows[row];
  return which_ == OwnId::Sender ? std::string_view(m.ID) : std::string_view(m.Raw.AnswerId);
}

void RowIndex::RowTable::Grow() {
  std::vector<std::uint32_t> oldRows = std::move(rows_);
  std::vector<std::uint32_t> oldHalves = std::move(halves_);
  bits_ = oldRows.empty() ? kFirstBits : bits_ + 1;
  const std::size_t size = std::size_t{1} << bits_;
  rows_.assign(size, 0);
  halves_.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < oldRows.size(); ++i) {
    if (oldRows[i] == 0) continue;
    // The home slot is the top bits of the half digest, so one more bit doubles it or doubles it
    // plus one: half 0x84000000 sits at 33 with 6 bits and at 66 with 7. Collisions are probed
    // anew in the larger table.
    std::size_t at = HomeOf(oldHalves[i]);
    while (rows_[at] != 0) at = (at + 1) & mask;
    rows_[at] = oldRows[i];
    halves_[at] = oldHalves[i];
  }
}

void RowIndex::RowTable::Add(const std::deque<Message>& rows, std::uint64_t key, std::string_view id,
                             std::size_t row) {
  // The slot stores row + 1, which has to fit 32 bits, so the largest value is refused too.
  if (row >= std::numeric_limits<std::uint32_t>::max()) return;
  // Growing first ensures that an empty slot remains, without which the probe loops would not end.
  // With 64 slots 51 ids fit; for the 52nd, 260 > 256 doubles the table. This also makes the first
  // allocation, as HomeOf must not run while bits_ is 0.
  if ((count_ + 1) * 5 > rows_.size() * kMaxFifthsFull) Grow();
  const std::size_t mask = rows_.size() - 1;
  const std::uint32_t half = HalfOf(key);
  std::size_t at = HomeOf(half);
  for (; rows_[at] != 0; at = (at + 1) & mask) {
    if (halves_[at] == half && IdOf(rows, rows_[at] - 1) == id) return;  // the first row keeps its id
  }
  rows_[at] = static_cast<std::uint32_t>(row + 1);
  halves_[at] = half;
  ++count_;
}

std::optional<std::size_t> RowIndex::RowTable::Find(const std::deque<Message>& rows, std::uint64_t key,
                                                    std::string_view id) const {
  if (rows_.empty()) return std::nullopt;
  const std::size_t mask = rows_.size() - 1;
  const std::uint32_t half = HalfOf(key);
  for (std::size_t at = HomeOf(half); rows_[at] != 0; at = (at + 1) & mask) {
    if (halves_[at] == half && IdOf(rows, rows_[at] - 1) == id) return rows_[at] - 1;
  }
  return std::nullopt;
}

std::size_t RowIndex::Table::SlotOf(std::uint64_t key) const {
  const std::size_t mask = keys_.size() - 1;
  // Uses the low bits of the digest, unlike RowTable. The table must not be empty, or the mask
  // would wrap around.
  std::size_t at = static_cast<std::size_t>(key) & mask;
  while (keys_[at] != 0 && keys_[at] != key) at = (at + 1) & mask;
  return at;
}

void RowIndex::Table::Grow() {
  std::vector<std::uint64_t> oldKeys = std::move(keys_);
  std::vector<std::uint32_t> oldRows = std::move(rows_);
  const std::size_t size = oldKeys.empty() ? kFirstSlots : oldKeys.size() * 2;
  keys_.assign(size, 0);
  rows_.assign(size, 0);
  for (std::size_t i = 0; i < oldKeys.size(); ++i) {
    if (oldKeys[i] == 0) continue;
    const std::size_t at = SlotOf(oldKeys[i]);
    keys_[at] = oldKeys[i];
    rows_[at] = oldRows[i];
  }
}

void RowIndex::Table::Add(std::uint64_t key, std::size_t row) {
  if (row > std::numeric_limits<std::uint32_t>::max()) return;
  // At most three quarters full: 64 slots take 48 keys, and the 49th gives 196 > 192 and grows.
  // SlotOf relies on the free slots to stop.
  if ((count_ + 1) * 4 > keys_.size() * 3) Grow();
  const std::size_t at = SlotOf(key);
  if (keys_[at] != 0) return;  // the first row keeps its id
  keys_[at] = key;
  rows_[at] = static_cast<std::uint32_t>(row);
  ++count_;
}

std::optional<std::size_t> RowIndex::Table::Find(std::uint64_t key) const {
  if (keys_.empty()) return std::nullopt;
  const std::size_t at = SlotOf(key);
  if (keys_[at] == 0) return std::nullopt;
  return rows_[at];
}

void RowIndex::AddRow(const Message& m, std::size_t row, bool hasStanzaId) {
  // An id a row took later was the first: no record's own id takes it over.
  if (!m.ID.empty()) {
    const std::uint64_t key = Key(m.ID);
    if (!laterSenderIds_.Find(key)) senderIds_.Add(rows_, key, m.ID, row);
  }
  if (hasStanzaId && !m.Raw.AnswerId.empty()) {
    stanzaIds_.Add(rows_, Key(m.Raw.AnswerId), m.Raw.AnswerId, row);
  }
}

void RowIndex::AddSenderId(std::string_view id, std::size_t row) {
  if (id.empty()) return;
  const std::uint64_t key = Key(id);
  // Together with the check in AddRow this keeps a sender id in one of the two tables, whichever
  // row took it first.
  if (senderIds_.Find(rows_, key, id)) return;  // the first row keeps its id
  laterSenderIds_.Add(key, row);
}

void RowIndex::AddPrivateId(std::string_view id, std::size_t row) {
  if (!id.empty()) privateIds_.Add(Key(id), row);
}

std::optional<std::size_t> RowIndex::ByPrivateId(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  return privateIds_.Find(Key(id));
}

std::optional<std::size_t> RowIndex::BySenderId(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  const std::uint64_t key = Key(id);
  if (auto row = senderIds_.Find(rows_, key, id)) return row;
  return laterSenderIds_.Find(key);
}

std::optional<std::size_t> RowIndex::ByStanzaId(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  return stanzaIds_.Find(rows_, Key(id), id);
}

}  // namespace zell
