#pragma once
// Builds one received stanza straight into a Stanza's flat storage from the
// parser's callbacks. The scratch storage keeps its capacity from stanza to
// stanza; Take() copies it out exactly sized. Owned by one StreamParser, so by
// the thread that feeds it.
#include <cstring>
#include <string_view>
#include <vector>

#include "xmpp/xml/element.h"

namespace xmpp::xml {

// Separates a namespace from a local name in the names the parser reports.
inline constexpr char kNsSeparator = '\x1F';

class TreeBuilder {
 public:
  bool Open() const { return !open_.empty(); }
  std::size_t Depth() const { return open_.size(); }

  // `name` is "namespace<sep>local" or "local"; `atts` the parser's
  // null-terminated name/value array in the same form.
  void StartElement(const char* name, const char** atts) {
    const std::uint32_t index = static_cast<std::uint32_t>(s_.nodes_.size());
    detail::NodeRec& n = s_.nodes_.emplace_back();
    n.firstAttr = static_cast<std::uint32_t>(s_.attrs_.size());

    const std::size_t len = std::strlen(name);
    const char* sep = static_cast<const char*>(std::memchr(name, kNsSeparator, len));
    if (sep == nullptr) {
      n.ns = {detail::kNone, 0};
      n.name = Store(name, len);
    } else {
      const std::string_view ns(name, static_cast<std::size_t>(sep - name));
      // A child nearly always shares its parent's namespace: store it once.
      if (!open_.empty() && View(s_.nodes_[open_.back()].ns) == ns && !ns.empty()) {
        n.ns = s_.nodes_[open_.back()].ns;
      } else {
        n.ns = Store(ns.data(), ns.size());
      }
      n.name = Store(sep + 1, len - ns.size() - 1);
    }

    std::uint32_t count = 0;
    for (const char** a = atts; *a != nullptr; a += 2) {
      detail::AttrRec& r = s_.attrs_.emplace_back();
      const std::size_t alen = std::strlen(a[0]);
      const char* asep = static_cast<const char*>(std::memchr(a[0], kNsSeparator, alen));
      if (asep == nullptr) {
        r.name = Store(a[0], alen);
      } else {
        const std::string_view ns(a[0], static_cast<std::size_t>(asep - a[0]));
        if (ns == kXmlNamespace) {
          if (xmlNs_.len == 0) xmlNs_ = Store(ns.data(), ns.size());
          r.ns = xmlNs_;
        } else {
          r.ns = Store(ns.data(), ns.size());
        }
        r.name = Store(asep + 1, alen - ns.size() - 1);
      }
      r.value = Store(a[1], std::strlen(a[1]));
      ++count;
    }
    n.attrCount = count;

    Link(index);
    open_.push_back(index);
    lastChild_.push_back(detail::kNone);
  }

  void EndElement() {
    open_.pop_back();
    lastChild_.pop_back();
  }

  // Adjacent pieces of character data become one text node.
  void Characters(const char* s, int len) {
    const std::uint32_t last = lastChild_.back();
    if (last != detail::kNone) {
      detail::NodeRec& prev = s_.nodes_[last];
      if (prev.kind == detail::NodeKind::Text && prev.name.off + prev.name.len == s_.text_.size()) {
        s_.text_.append(s, static_cast<std::size_t>(len));
        prev.name.len += static_cast<std::uint32_t>(len);
        return;
      }
    }
    const std::uint32_t index = static_cast<std::uint32_t>(s_.nodes_.size());
    detail::NodeRec& n = s_.nodes_.emplace_back();
    n.kind = detail::NodeKind::Text;
    n.name = Store(s, static_cast<std::size_t>(len));
    Link(index);
  }

  // The finished stanza, exactly sized; the scratch storage is kept for the next.
  Stanza Take() {
    Stanza out;
    out.text_ = std::string(s_.text_);
    out.nodes_ = std::vector<detail::NodeRec>(s_.nodes_.begin(), s_.nodes_.end());
    out.attrs_ = std::vector<detail::AttrRec>(s_.attrs_.begin(), s_.attrs_.end());
    s_.text_.clear();
    s_.nodes_.clear();
    s_.attrs_.clear();
    open_.clear();
    lastChild_.clear();
    xmlNs_ = {};
    return out;
  }

 private:
  std::string_view View(detail::Span span) const {
    return span.len == 0 ? std::string_view{} : std::string_view(s_.text_.data() + span.off, span.len);
  }

  detail::Span Store(const char* s, std::size_t len) {
    detail::Span span{static_cast<std::uint32_t>(s_.text_.size()), static_cast<std::uint32_t>(len)};
    s_.text_.append(s, len);
    return span;
  }

  void Link(std::uint32_t index) {
    if (open_.empty()) return;  // the stanza element itself
    if (lastChild_.back() == detail::kNone) {
      s_.nodes_[open_.back()].firstChild = index;
    } else {
      s_.nodes_[lastChild_.back()].nextSibling = index;
    }
    lastChild_.back() = index;
  }

  Stanza s_;
  std::vector<std::uint32_t> open_;       // open elements, innermost last
  std::vector<std::uint32_t> lastChild_;  // per open element, its last child so far
  detail::Span xmlNs_;                    // where the XML namespace is stored, once used
};

}  // namespace xmpp::xml
