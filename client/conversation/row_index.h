#pragma once
// The rows of one tab by the ids a later stanza names them by: the sender's
// stanza `id` (corrections) and the room's stanza id (retractions and
// moderations) of room messages, and the `id` of private messages, which
// carry no stanza id of the room: apart, so that a room message never
// names a private row nor the other way round. One entry per id and row at most, so it is bounded by the
// tab's rows; the first row that takes an id keeps it, so a later stanza
// reusing somebody's id cannot take the entry over. Each id is kept as its
// keyed digest (keyed_hash.h) in a flat table, some 16 bytes an id: the
// index lives as long as the tab's rows. Plain data, UI thread only (it
// lives beside the tab's Messages).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/keyed_hash.h"

namespace zell {

class RowIndex {
 public:
  void AddSenderId(std::string_view id, std::size_t row);
  void AddStanzaId(std::string_view id, std::size_t row);
  void AddPrivateId(std::string_view id, std::size_t row);
  std::optional<std::size_t> BySenderId(std::string_view id) const;
  std::optional<std::size_t> ByStanzaId(std::string_view id) const;
  std::optional<std::size_t> ByPrivateId(std::string_view id) const;
  // What a row keeps of its sender's occupant id (XEP-0421): its digest
  // under the tab's key, 0 for none. The key never changes, so any thread
  // may ask.
  std::uint64_t OccupantKey(std::string_view occupantId) const;

 private:
  // Open addressing with linear probing; digest 0 marks an empty slot.
  class Table {
   public:
    void Add(std::uint64_t key, std::size_t row);
    std::optional<std::size_t> Find(std::uint64_t key) const;

   private:
    std::size_t SlotOf(std::uint64_t key) const;
    void Grow();
    // Apart, so a slot takes 12 bytes.
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> rows_;
    std::size_t count_ = 0;
  };
  std::uint64_t Key(std::string_view id) const;
  const KeyedHash digest_ = KeyedHash::Random();
  Table senderIds_;
  Table stanzaIds_;
  Table privateIds_;
};

}  // namespace zell
