#include "conversation/row_index.h"

#include "conversation/records.h"

namespace zell {
namespace {

bool RoomGiven(const Message& m) { return m.Raw.AnswerKind == AnswerIdKind::RoomStanzaId; }

}  // namespace

RowIndex::RowIndex() : hash_(KeyedHash::Random()) {}

void RowIndex::Add(const Message& m, int row) {
  if (!m.Raw.AnswerId.empty()) {
    (RoomGiven(m) ? roomIds_ : senderIds_).try_emplace(hash_(m.Raw.AnswerId), row);
  }
  if (!m.ID.empty()) senderIds_.try_emplace(hash_(m.ID), row);
}

std::optional<int> RowIndex::Find(std::string_view id, const std::deque<Message>& rows) const {
  if (id.empty()) return std::nullopt;
  const std::uint64_t digest = hash_(id);
  auto names = [&](const std::unordered_map<std::uint64_t, int>& ids, bool roomGiven) -> std::optional<int> {
    const auto found = ids.find(digest);
    if (found == ids.end() || static_cast<std::size_t>(found->second) >= rows.size()) return std::nullopt;
    const Message& m = rows[static_cast<std::size_t>(found->second)];
    const bool same = roomGiven ? m.Raw.AnswerId == id : m.ID == id || (!RoomGiven(m) && m.Raw.AnswerId == id);
    if (!same) return std::nullopt;
    return found->second;
  };
  if (auto row = names(roomIds_, true)) return row;
  return names(senderIds_, false);
}

void RowIndex::Clear() {
  roomIds_.clear();
  senderIds_.clear();
}

}  // namespace zell
