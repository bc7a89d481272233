#pragma once
// What few rows of a conversation carry: an answer's id, the received text
// beside a rewritten one, a correction's time, reactions. A row keeps them
// behind one pointer, null for most rows, instead of some 60 bytes of empty
// fields in every record. Plain data, owned like the record that holds it.
#include <QDateTime>
#include <memory>
#include <string>

#include "conversation/row_reactions.h"

namespace zell {

struct RowExtras {
  // The id a reply names the answered message by; null when it is none.
  std::shared_ptr<const std::string> AnsweredID;
  // The received text, when the link pass rewrote it for Content; null when
  // Content is the received text itself.
  std::shared_ptr<const std::string> ReceivedText;
  // When a correction last replaced Content; invalid when never.
  QDateTime Edited;
  // The room's reactions to the row; null while there are none.
  std::shared_ptr<RowReactions> Reactions;
};

// A row's RowExtras: none until something is put there. Copies copy them.
class RowExtrasBox {
 public:
  RowExtrasBox() = default;
  RowExtrasBox(const RowExtrasBox& other)
      : extras_(other.extras_ ? std::make_unique<RowExtras>(*other.extras_) : nullptr) {}
  RowExtrasBox(RowExtrasBox&&) noexcept = default;
  RowExtrasBox& operator=(const RowExtrasBox& other) {
    if (this != &other) extras_ = other.extras_ ? std::make_unique<RowExtras>(*other.extras_) : nullptr;
    return *this;
  }
  RowExtrasBox& operator=(RowExtrasBox&&) noexcept = default;

  // The row's extras; empty ones when it has none.
  const RowExtras& Get() const {
    static const RowExtras kNone;
    return extras_ ? *extras_ : kNone;
  }
  // The row's extras to change, made on first use.
  RowExtras& Change() {
    if (!extras_) extras_ = std::make_unique<RowExtras>();
    return *extras_;
  }

 private:
  std::unique_ptr<RowExtras> extras_;
};

}  // namespace zell
