#include "conversation/row_index.h"

namespace zell {

void RowIndex::Add(Map& map, std::string_view id, std::size_t row) {
  if (!id.empty()) map.try_emplace(std::string(id), row);
}

std::optional<std::size_t> RowIndex::Find(const Map& map, std::string_view id) {
  if (id.empty()) return std::nullopt;
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

void RowIndex::AddSenderId(std::string_view id, std::size_t row) { Add(senderIds_, id, row); }
void RowIndex::AddStanzaId(std::string_view id, std::size_t row) { Add(stanzaIds_, id, row); }
std::optional<std::size_t> RowIndex::BySenderId(std::string_view id) const { return Find(senderIds_, id); }
std::optional<std::size_t> RowIndex::ByStanzaId(std::string_view id) const { return Find(stanzaIds_, id); }

}  // namespace zell
