#pragma once
// The rows of one tab by the ids a later stanza names them by: the sender's
// stanza `id` (corrections) and the room's stanza id (retractions and
// moderations). One entry per id and row at most, so it is bounded by the
// tab's rows; the first row that takes an id keeps it, so a later stanza
// reusing somebody's id cannot take the entry over. Plain data, UI thread
// only (it lives beside the tab's Messages).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zell {

class RowIndex {
 public:
  void AddSenderId(std::string_view id, std::size_t row);
  void AddStanzaId(std::string_view id, std::size_t row);
  std::optional<std::size_t> BySenderId(std::string_view id) const;
  std::optional<std::size_t> ByStanzaId(std::string_view id) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>;
  static void Add(Map& map, std::string_view id, std::size_t row);
  static std::optional<std::size_t> Find(const Map& map, std::string_view id);
  Map senderIds_;
  Map stanzaIds_;
};

}  // namespace zell
