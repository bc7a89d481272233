#pragma once
// The rows of a conversation by the ids their messages are named by, so a
// reply finds the message it answers without a walk over every row. An id
// the room gave (its stanza id) counts before an id the sender chose; of
// two rows with the same id the first keeps it. Ids are kept as keyed
// digests (keyed_hash.h), so a peer cannot choose ids that crowd one
// bucket, and a row found is checked against its record. Per row a digest
// or two and a number. UI thread only, like the rows.
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/keyed_hash.h"

namespace zell {

struct Message;

class RowIndex {
 public:
  RowIndex();

  // Indexes `m`, the record of `row`.
  void Add(const Message& m, int row);
  // The row of `rows` (the records indexed) whose message `id` names;
  // nothing when none does or `id` is empty.
  std::optional<int> Find(std::string_view id, const std::deque<Message>& rows) const;
  void Clear();

 private:
  KeyedHash hash_;
  std::unordered_map<std::uint64_t, int> roomIds_;
  std::unordered_map<std::uint64_t, int> senderIds_;
};

}  // namespace zell
