/*
 * Holds texts behind pointers, with null for the empty text, so empty fields allocate nothing.
 * RareText owns its string alone; SharedText first looks among a few process-wide strings and
 * allocates only when none matches.
 */
#include "conversation/compact_text.h"

#include <array>
#include <ostream>

#include "conversation/records.h"

namespace zell {

namespace {

// str() returns a reference, so the empty text needs an object that outlives the call.
const std::string& EmptyText() {
  static const std::string kEmpty;
  return kEmpty;
}

// The values nearly every row holds, made once for the whole program and
// never changed.
const std::array<std::shared_ptr<const std::string>, 3>& CommonTexts() {
  static const std::array<std::shared_ptr<const std::string>, 3> kCommon = {
      std::make_shared<const std::string>(kNotAReply),
      std::make_shared<const std::string>("groupchat"),
      std::make_shared<const std::string>("chat"),
  };
  return kCommon;
}

}  // namespace

const std::string& RareText::str() const { return text_ ? *text_ : EmptyText(); }

void RareText::Assign(std::string text) {
  // empty() tests only the pointer, so an empty string must be stored as null or it would count as
  // filled.
  if (text.empty()) {
    text_.reset();
  } else {
    text_ = std::make_unique<const std::string>(std::move(text));
  }
}

SharedText::SharedText(std::string_view text) {
  if (text.empty()) return;
  for (const auto& common : CommonTexts()) {
    if (*common == text) {
      text_ = common;
      return;
    }
  }
  text_ = std::make_shared<const std::string>(text);
}

const std::string& SharedText::str() const { return text_ ? *text_ : EmptyText(); }

std::ostream& operator<<(std::ostream& out, const RareText& text) { return out << text.str(); }
std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

}  // namespace zell
