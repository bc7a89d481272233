#include "conversation/row_index.h"

#include <limits>

namespace zell {

std::uint64_t RowIndex::Key(std::string_view id) const {
  const std::uint64_t key = digest_(id);
  return key == 0 ? 1 : key;
}

std::uint64_t RowIndex::OccupantKey(std::string_view occupantId) const {
  return occupantId.empty() ? 0 : Key(occupantId);
}

std::size_t RowIndex::Table::SlotOf(std::uint64_t key) const {
  const std::size_t mask = keys_.size() - 1;
  std::size_t at = static_cast<std::size_t>(key) & mask;
  while (keys_[at] != 0 && keys_[at] != key) at = (at + 1) & mask;
  return at;
}

void RowIndex::Table::Grow() {
  std::vector<std::uint64_t> oldKeys = std::move(keys_);
  std::vector<std::uint32_t> oldRows = std::move(rows_);
  const std::size_t size = oldKeys.empty() ? 64 : oldKeys.size() * 2;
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
void RowIndex::AddSenderId(std::string_view id, std::size_t row) {
  if (!id.empty()) senderIds_.Add(Key(id), row);
}
void RowIndex::AddStanzaId(std::string_view id, std::size_t row) {
  if (!id.empty()) stanzaIds_.Add(Key(id), row);
}
void RowIndex::AddPrivateId(std::string_view id, std::size_t row) {
  if (!id.empty()) privateIds_.Add(Key(id), row);
}
std::optional<std::size_t> RowIndex::BySenderId(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  return senderIds_.Find(Key(id));
}
std::optional<std::size_t> RowIndex::ByStanzaId(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  return stanzaIds_.Find(Key(id));
}

std::optional<std::size_t> RowIndex::ByPrivateId(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  return privateIds_.Find(Key(id));
}

}  // namespace zell
