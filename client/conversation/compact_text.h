#pragma once
// Texts of a row's record that most rows leave empty or share with every
// other row. A tab keeps every record for the whole run, so a field's own
// size counts once a row: a std::string takes 32 bytes even when empty, and
// a common value longer than its inline buffer costs every row an
// allocation of its own. Plain values, owned like the record that holds them.
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace zell {

// A text that most rows leave empty: a pointer, null while empty, to a text
// of its own. Copies copy the text.
class RareText {
 public:
  RareText() = default;
  RareText(std::string text) { Assign(std::move(text)); }  // NOLINT: a text like any other
  RareText(const char* text) { Assign(text); }             // NOLINT
  RareText(const RareText& other) { Assign(other.str()); }
  RareText(RareText&&) noexcept = default;
  RareText& operator=(const RareText& other) {
    if (this != &other) Assign(other.str());
    return *this;
  }
  RareText& operator=(RareText&&) noexcept = default;
  RareText& operator=(std::string text) {
    Assign(std::move(text));
    return *this;
  }
  RareText& operator=(const char* text) {
    Assign(text);
    return *this;
  }

  const std::string& str() const;
  operator const std::string&() const { return str(); }  // NOLINT: read like a std::string
  bool empty() const { return !text_; }
  void clear() { text_.reset(); }

  friend bool operator==(const RareText& a, std::string_view b) { return std::string_view(a.str()) == b; }
  friend bool operator==(const RareText& a, const RareText& b) { return a.str() == b.str(); }
  friend bool operator==(const RareText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const RareText& a, const char* b) { return std::string_view(a.str()) == b; }

 private:
  void Assign(std::string text);
  std::unique_ptr<const std::string> text_;
};

// A text that many rows hold alike (a stanza's type, the marker of a row
// that answers nothing): the common values are shared by every row that
// holds them, any other is kept once for its row and its copies.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string_view text);                  // NOLINT: a text like any other
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}  // NOLINT
  SharedText(const char* text) : SharedText(std::string_view(text)) {}         // NOLINT

  const std::string& str() const;
  operator const std::string&() const { return str(); }  // NOLINT: read like a std::string
  bool empty() const { return !text_; }
  void clear() { text_.reset(); }

  friend bool operator==(const SharedText& a, std::string_view b) { return std::string_view(a.str()) == b; }
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return std::string_view(a.str()) == b; }

 private:
  std::shared_ptr<const std::string> text_;
};

// For test failures and logs: the text itself.
std::ostream& operator<<(std::ostream& out, const RareText& text);
std::ostream& operator<<(std::ostream& out, const SharedText& text);

}  // namespace zell
