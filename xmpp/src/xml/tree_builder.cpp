#include "xml/tree_builder.h"

#include <cstring>

namespace xmpp::xml {

namespace {

struct ScannedName {
  std::string_view text;
  std::size_t colon;  // of the first colon, or npos
};

// The library's vector scans beat a byte loop here: name lengths vary too
// much for the loop's exit to be predicted.
ScannedName ScanName(const char* s) {
  const std::size_t len = std::strlen(s);
  const void* colon = std::memchr(s, ':', len);
  return {std::string_view(s, len),
          colon == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(colon) - s)};
}

}  // namespace

std::optional<std::string> TreeBuilder::StartElement(const char* name, const char** atts, NamespaceScope& scope) {
  const auto index = static_cast<std::uint32_t>(s_.nodes_.size());
  const auto firstAttr = static_cast<std::uint32_t>(s_.attrs_.size());
  scope.Begin();

  // Attributes go in as they come; a prefixed one gets its namespace once
  // every declaration of the element is known.
  prefixed_.clear();
  for (const char** a = atts; *a != nullptr; a += 2) {
    const ScannedName n = ScanName(a[0]);
    std::string_view local = n.text;
    if (n.colon == std::string_view::npos) {
      if (local == "xmlns") {
        if (auto refused = scope.Declare({}, a[1])) return refused;
        continue;
      }
    } else {
      const auto q = SplitQualifiedName(n.text);
      if (!q) return "not a qualified name: " + std::string(n.text);
      if (q->prefix == "xmlns") {
        if (auto refused = scope.Declare(q->local, a[1])) return refused;
        continue;
      }
      prefixed_.push_back({static_cast<std::uint32_t>(s_.attrs_.size()), q->prefix});
      local = q->local;
    }
    detail::AttrRec& r = s_.attrs_.emplace_back();
    r.name = Store(local);
    r.value = Store(a[1]);
  }

  detail::NodeRec& n = s_.nodes_.emplace_back();
  n.firstAttr = firstAttr;
  n.attrCount = static_cast<std::uint32_t>(s_.attrs_.size()) - firstAttr;

  const ScannedName element = ScanName(name);
  std::string_view ns;
  std::string_view local = element.text;
  if (element.colon == std::string_view::npos) {
    ns = scope.Default();
  } else {
    const auto q = SplitQualifiedName(element.text);
    if (!q) return "not a qualified name: " + std::string(element.text);
    if (q->prefix == "xmlns") return std::string("the prefix xmlns is reserved");
    const auto bound = scope.Resolve(q->prefix);
    if (!bound) return "unbound prefix " + std::string(q->prefix);
    ns = *bound;
    local = q->local;
  }
  if (ns.empty()) {
    n.ns = {detail::kNone, 0};
  } else if (!open_.empty() && View(s_.nodes_[open_.back()].ns) == ns) {
    // A child nearly always shares its parent's namespace: store it once.
    n.ns = s_.nodes_[open_.back()].ns;
  } else {
    n.ns = Store(ns);
  }
  n.name = Store(local);

  if (!prefixed_.empty()) {
    for (const PrefixedAttr& p : prefixed_) {
      const auto bound = scope.Resolve(p.prefix);
      if (!bound) return "unbound prefix " + std::string(p.prefix);
      if (*bound == kXmlNamespace) {
        if (xmlNs_.len == 0) xmlNs_ = Store(*bound);
        s_.attrs_[p.attr].ns = xmlNs_;
      } else {
        s_.attrs_[p.attr].ns = Store(*bound);
      }
    }
    // Two prefixes may name one namespace: expat only compared raw names.
    for (std::size_t i = 0; i < prefixed_.size(); ++i) {
      const detail::AttrRec& x = s_.attrs_[prefixed_[i].attr];
      for (std::size_t j = i + 1; j < prefixed_.size(); ++j) {
        const detail::AttrRec& y = s_.attrs_[prefixed_[j].attr];
        if (View(x.ns) == View(y.ns) && View(x.name) == View(y.name)) {
          return "duplicate attribute " + std::string(View(y.name));
        }
      }
    }
  }

  Link(index);
  open_.push_back(index);
  lastChild_.push_back(detail::kNone);
  return std::nullopt;
}

}  // namespace xmpp::xml
