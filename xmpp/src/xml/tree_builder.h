#pragma once
// Builds one received stanza straight into a Stanza's flat storage from the
// parser's callbacks. The scratch storage keeps its capacity from stanza to
// stanza; Take() copies it out exactly sized. Owned by one StreamParser, so by
// the thread that feeds it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/namespaces.h"
#include "xmpp/xml/element.h"

namespace xmpp::xml {

// The scratch text of a stanza being built: a plain growing buffer, as
// small appends are most of the building work.
class TextArena {
 public:
  std::size_t size() const { return size_; }
  const char* data() const { return buf_.get(); }
  void clear() { size_ = 0; }

  detail::Span Append(const char* s, std::size_t n) {
    if (n > cap_ - size_) Grow(n);
    char* to = buf_.get() + size_;
    // Short copies inline: two overlapping fixed-size moves never read
    // outside [s, s + n).
    if (n >= 8 && n <= 16) {
      std::memcpy(to, s, 8);
      std::memcpy(to + n - 8, s + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, s, 4);
      std::memcpy(to + n - 4, s + n - 4, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = s[i];
    } else {
      std::memcpy(to, s, n);
    }
    const detail::Span span{static_cast<std::uint32_t>(size_), static_cast<std::uint32_t>(n)};
    size_ += n;
    return span;
  }

 private:
  void Grow(std::size_t n) {
    const std::size_t cap = std::max(cap_ * 2, std::max<std::size_t>(size_ + n, 4096));
    auto bigger = std::make_unique_for_overwrite<char[]>(cap);
    if (size_ > 0) std::memcpy(bigger.get(), buf_.get(), size_);
    buf_ = std::move(bigger);
    cap_ = cap;
  }

  std::unique_ptr<char[]> buf_;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

class TreeBuilder {
 public:
  // Adds an element from expat's name and null-terminated name/value
  // array, applying its namespace declarations to `scope` (the caller ends
  // them). Returns why the names are not namespace-well-formed, if they are not.
  std::optional<std::string> StartElement(const char* name, const char** atts, NamespaceScope& scope);

  void EndElement() {
    open_.pop_back();
    lastChild_.pop_back();
  }

  // Adjacent pieces of character data become one text node.
  void Characters(const char* s, int len) {
    const std::uint32_t last = lastChild_.back();
    if (last != detail::kNone) {
      detail::NodeRec& prev = s_.nodes_[last];
      if (prev.kind == detail::NodeKind::Text && prev.name.off + prev.name.len == text_.size()) {
        text_.Append(s, static_cast<std::size_t>(len));
        prev.name.len += static_cast<std::uint32_t>(len);
        return;
      }
    }
    const std::uint32_t index = static_cast<std::uint32_t>(s_.nodes_.size());
    detail::NodeRec& n = s_.nodes_.emplace_back();
    n.kind = detail::NodeKind::Text;
    n.name = Store(std::string_view(s, static_cast<std::size_t>(len)));
    Link(index);
  }

  // The finished stanza, exactly sized; the scratch storage is kept for the next.
  Stanza Take() {
    Stanza out;
    out.text_ = std::string(text_.data(), text_.size());
    out.nodes_ = std::vector<detail::NodeRec>(s_.nodes_.begin(), s_.nodes_.end());
    out.attrs_ = std::vector<detail::AttrRec>(s_.attrs_.begin(), s_.attrs_.end());
    Clear();
    return out;
  }

  // The name and an unqualified attribute of the stanza element being built;
  // empty before it has started.
  std::string_view RootName() const { return s_.nodes_.empty() ? std::string_view{} : View(s_.nodes_[0].name); }
  std::optional<std::string_view> RootAttr(std::string_view name) const {
    if (s_.nodes_.empty()) return std::nullopt;
    const detail::NodeRec& root = s_.nodes_[0];
    for (std::uint32_t i = root.firstAttr; i < root.firstAttr + root.attrCount; ++i) {
      const detail::AttrRec& a = s_.attrs_[i];
      if (a.ns.len == 0 && View(a.name) == name) return View(a.value);
    }
    return std::nullopt;
  }

  void Clear() {
    text_.clear();
    s_.nodes_.clear();
    s_.attrs_.clear();
    open_.clear();
    lastChild_.clear();
    xmlNs_ = {};
    prefixed_.clear();
  }

 private:
  std::string_view View(detail::Span span) const {
    return span.len == 0 ? std::string_view{} : std::string_view(text_.data() + span.off, span.len);
  }

  detail::Span Store(std::string_view s) { return text_.Append(s.data(), s.size()); }

  void Link(std::uint32_t index) {
    if (open_.empty()) return;  // the stanza element itself
    if (lastChild_.back() == detail::kNone) {
      s_.nodes_[open_.back()].firstChild = index;
    } else {
      s_.nodes_[lastChild_.back()].nextSibling = index;
    }
    lastChild_.back() = index;
  }

  TextArena text_;
  Stanza s_;  // nodes and attributes; the text is in text_
  std::vector<std::uint32_t> open_;       // open elements, innermost last
  std::vector<std::uint32_t> lastChild_;  // per open element, its last child so far
  detail::Span xmlNs_;                    // where the XML namespace is stored, once used
  struct PrefixedAttr {
    std::uint32_t attr;
    std::string_view prefix;
  };
  std::vector<PrefixedAttr> prefixed_;  // of the element being started
};

}  // namespace xmpp::xml
