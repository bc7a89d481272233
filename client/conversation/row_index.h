#pragma once
// The rows of one tab by the ids a later stanza names them by: the sender's
// stanza `id` (corrections) and the room's stanza id (retractions and
// moderations) of room messages, and the `id` of private messages, which
// carry no stanza id of the room: apart, so that a room message never
// names a private row nor the other way round. One entry per id and row at most, so it is bounded by the
// tab's rows; the first row that takes an id keeps it, so a later stanza
// reusing somebody's id cannot take the entry over. The index lives as long
// as the tab's rows, so a row's own ids are not kept again: a flat table
// holds only the row's number and half of the id's keyed digest
// (keyed_hash.h), some 10 bytes an id, and a lookup compares the id with
// the one in the record. The few ids a row takes later (a correction's own id)
// are kept as their 64-bit digests beside it. Plain data, UI thread only
// (it lives beside the tab's Messages).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "base/keyed_hash.h"

namespace zell {

struct Message;

class RowIndex {
 public:
  // `rows` are the tab's records, whose own ids the index reads.
  explicit RowIndex(const std::deque<Message>& rows) : rows_(rows) {}

  // Files the own ids of `m`, the record that is or is about to be row
  // `row`: its sender id and, when `hasStanzaId`, its room stanza id
  // (Raw.AnswerId).
  void AddRow(const Message& m, std::size_t row, bool hasStanzaId);
  // Files a sender id that a later stanza gave row `row`.
  void AddSenderId(std::string_view id, std::size_t row);
  // Files the id of a private message's row, or of a correction of one.
  void AddPrivateId(std::string_view id, std::size_t row);
  std::optional<std::size_t> BySenderId(std::string_view id) const;
  std::optional<std::size_t> ByStanzaId(std::string_view id) const;
  std::optional<std::size_t> ByPrivateId(std::string_view id) const;
  // What a row keeps of its sender's occupant id (XEP-0421): its digest
  // under the tab's key, 0 for none. The key never changes, so any thread
  // may ask.
  std::uint64_t OccupantKey(std::string_view occupantId) const;

 private:
  // Which of a record's ids a RowTable files.
  enum class OwnId { Sender, Stanza };

  // Rows by their own ids, open addressing with linear probing: a slot holds
  // the row's number plus one (0: empty) and the upper half of the id's
  // digest, whose top bits are the slot it belongs in. So growing moves
  // slots without reading a record, and a probe reads a record only when
  // the half digest matches.
  class RowTable {
   public:
    explicit RowTable(OwnId which) : which_(which) {}
    // `key` is the digest of `id`.
    void Add(const std::deque<Message>& rows, std::uint64_t key, std::string_view id, std::size_t row);
    std::optional<std::size_t> Find(const std::deque<Message>& rows, std::uint64_t key, std::string_view id) const;

   private:
    // The id this table files row `row` by; empty for a row not yet appended.
    std::string_view IdOf(const std::deque<Message>& rows, std::size_t row) const;
    std::size_t HomeOf(std::uint32_t half) const { return half >> (32 - bits_); }
    void Grow();
    OwnId which_;
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> halves_;
    unsigned bits_ = 0;  // rows_.size() is 1 << bits_
    std::size_t count_ = 0;
  };
  // Ids by their 64-bit digests, for the ids a row took later; digest 0
  // marks an empty slot.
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
  static std::uint64_t KeyOf(const KeyedHash& digest, std::string_view id);
  std::uint64_t Key(std::string_view id) const { return KeyOf(digest_, id); }
  const std::deque<Message>& rows_;
  const KeyedHash digest_ = KeyedHash::Random();
  RowTable senderIds_{OwnId::Sender};
  RowTable stanzaIds_{OwnId::Stanza};
  Table laterSenderIds_;
  Table privateIds_;  // few: by their digests
};

}  // namespace zell
