#pragma once
// The XML element model. A Stanza owns one element tree in flat storage: one
// text arena and two small record arrays, so a parsed stanza costs a small
// multiple of its wire size. Views are cheap handles into a Stanza and are
// valid while it lives. Stanzas come from the stream parser or from Builder.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmpp/namespaces.h"

namespace xmpp::xml {

namespace detail {
struct Span {
  std::uint32_t off = 0;
  std::uint32_t len = 0;
};
inline constexpr std::uint32_t kNone = 0xffffffffu;
enum class NodeKind : std::uint8_t { Element, Text, RawXml };
struct NodeRec {
  Span ns;     // element namespace; empty for "inherit" (built elements only),
               // or {kNone, 0} for a received element in no namespace (xmlns="")
  Span name;   // element local name, or the text / raw XML of other kinds
  std::uint32_t firstAttr = 0;
  std::uint32_t attrCount = 0;
  std::uint32_t firstChild = kNone;
  std::uint32_t nextSibling = kNone;
  NodeKind kind = NodeKind::Element;
};
struct AttrRec {
  Span ns;
  Span name;
  Span value;
};
}  // namespace detail

class Stanza;
class ElementView;

struct AttrView {
  std::string_view ns;  // empty for unqualified attributes
  std::string_view name;
  std::string_view value;
};

// A child node: an element, character data, or (built stanzas only) raw XML.
class NodeView {
 public:
  bool IsElement() const;
  bool IsText() const;
  bool IsRawXml() const;
  ElementView AsElement() const;  // only when IsElement()
  std::string_view Text() const;  // the text or raw XML
 private:
  friend class ElementView;
  friend class Stanza;
  NodeView(const Stanza* s, std::uint32_t i) : s_(s), i_(i) {}
  const Stanza* s_;
  std::uint32_t i_;
};

class ElementView {
 public:
  std::string_view Namespace() const;
  std::string_view Name() const;
  // True for a received element declared to be in no namespace (xmlns=""),
  // which an empty Namespace() alone does not tell apart from "inherit".
  bool NoNamespace() const;

  // Value of the unqualified attribute `name`, or of `ns`:`name`. The name
  // "xml:lang" (any "xml:" name) means that attribute in the XML namespace.
  std::optional<std::string_view> Attr(std::string_view name) const;
  std::optional<std::string_view> Attr(std::string_view ns, std::string_view name) const;
  std::vector<AttrView> Attrs() const;
  std::size_t AttrCount() const;

  // Element children in document order.
  std::vector<ElementView> Children() const;
  // The same children, walked in place without building a list: for the
  // receivers, which read every child of every stanza once.
  class ChildIterator;
  class ChildRange;
  ChildRange ChildElements() const;
  // The attribute at `index` (below AttrCount()), in document order.
  AttrView AttrAt(std::size_t index) const;
  // Every child node (elements and text) in document order.
  std::vector<NodeView> Nodes() const;
  // First child element with this local name (and namespace when given).
  std::optional<ElementView> Child(std::string_view name, std::optional<std::string_view> ns = std::nullopt) const;
  // Concatenated character data of the direct text children.
  std::string Text() const;

  // Serialisations, with namespace declarations made self-contained for the
  // given in-scope default namespace.
  std::string InnerXml() const;
  std::string OuterXml(std::string_view inScopeDefaultNs = {}) const;

  const Stanza& Owner() const { return *s_; }
  std::uint32_t Index() const { return i_; }

 private:
  friend class Stanza;
  friend class NodeView;
  ElementView(const Stanza* s, std::uint32_t i) : s_(s), i_(i) {}
  // The first element among `node` and its following siblings, or kNone.
  static std::uint32_t ElementFrom(const Stanza* s, std::uint32_t node);
  const Stanza* s_;
  std::uint32_t i_;
};

class ElementView::ChildIterator {
 public:
  using iterator_category = std::input_iterator_tag;  // yields views by value
  using iterator_concept = std::forward_iterator_tag;
  using value_type = ElementView;
  using difference_type = std::ptrdiff_t;
  using reference = ElementView;
  using pointer = void;
  ChildIterator() = default;
  ElementView operator*() const { return ElementView(s_, i_); }
  ChildIterator& operator++();
  ChildIterator operator++(int) {
    ChildIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const ChildIterator& a, const ChildIterator& b) { return a.i_ == b.i_; }

 private:
  friend class ElementView;
  ChildIterator(const Stanza* s, std::uint32_t i) : s_(s), i_(i) {}
  const Stanza* s_ = nullptr;
  std::uint32_t i_ = detail::kNone;
};

class ElementView::ChildRange {
 public:
  ChildIterator begin() const { return first_; }
  ChildIterator end() const { return {}; }
  bool empty() const { return first_ == ChildIterator(); }

 private:
  friend class ElementView;
  explicit ChildRange(ChildIterator first) : first_(first) {}
  ChildIterator first_;
};

class Stanza {
 public:
  Stanza() = default;
  bool Empty() const { return nodes_.empty(); }
  // The root element; the stanza must not be Empty().
  ElementView Root() const { return ElementView(this, 0); }
  // Bytes held by this stanza, for memory accounting.
  std::size_t MemoryBytes() const;
  // Full serialisation of the root (default namespace of the stream is
  // assumed to be `streamNs`, so a root in that namespace declares none).
  std::string ToXml(std::string_view streamNs = kClientNs) const;

 private:
  friend class ElementView;
  friend class NodeView;
  friend class Builder;
  friend class TreeBuilder;
  std::string text_;
  std::vector<detail::NodeRec> nodes_;
  std::vector<detail::AttrRec> attrs_;
  // The text of a span; a zero-length span may carry the kNone marker as
  // offset, so it is never indexed with.
  std::string_view View(detail::Span span) const {
    return span.len == 0 ? std::string_view{} : std::string_view(text_.data() + span.off, span.len);
  }
};

// The accessors every receiver calls for every element, inline.
inline std::string_view ElementView::Namespace() const { return s_->View(s_->nodes_[i_].ns); }
inline std::string_view ElementView::Name() const { return s_->View(s_->nodes_[i_].name); }
inline std::size_t ElementView::AttrCount() const { return s_->nodes_[i_].attrCount; }
inline AttrView ElementView::AttrAt(std::size_t index) const {
  const detail::AttrRec& r = s_->attrs_[s_->nodes_[i_].firstAttr + index];
  return {s_->View(r.ns), s_->View(r.name), s_->View(r.value)};
}

inline std::uint32_t ElementView::ElementFrom(const Stanza* s, std::uint32_t node) {
  while (node != detail::kNone && s->nodes_[node].kind != detail::NodeKind::Element) node = s->nodes_[node].nextSibling;
  return node;
}

inline ElementView::ChildIterator& ElementView::ChildIterator::operator++() {
  i_ = ElementFrom(s_, s_->nodes_[i_].nextSibling);
  return *this;
}

inline ElementView::ChildRange ElementView::ChildElements() const {
  return ChildRange(ChildIterator(s_, ElementFrom(s_, s_->nodes_[i_].firstChild)));
}

// Builds a stanza in document order. Start/End nest; Attr applies to the
// innermost open element. An element started without a namespace takes its
// parent's; an "xml:" attribute name (xml:lang) is put in the XML namespace.
//
//   Builder b("message");            // no namespace: takes the stream's
//   b.Attr("type", "chat").Start("body").Text("hi").End();
//   Stanza s = std::move(b).Finish();
class Builder {
 public:
  explicit Builder(std::string_view name, std::string_view ns = {});
  Builder& Attr(std::string_view name, std::string_view value);
  Builder& Attr(std::string_view ns, std::string_view name, std::string_view value);
  Builder& Start(std::string_view name, std::string_view ns = {});
  // Starts an element in no namespace at all, written with xmlns="" where a
  // default namespace is in scope (as a received element that had it).
  Builder& StartWithoutNamespace(std::string_view name);
  Builder& End();
  Builder& Text(std::string_view text);
  // Inserts already serialised, well-formed XML (for example the inner XML
  // of an element kept from a received stanza) without escaping it.
  Builder& RawXml(std::string_view xml);
  // Copies an element of another stanza, with its subtree, as a child.
  Builder& Append(ElementView element);
  Stanza Finish() &&;

 private:
  std::uint32_t NewNode(detail::NodeKind kind);
  detail::Span Store(std::string_view s);
  Stanza s_;
  std::vector<std::uint32_t> open_;     // stack of open element indexes
  std::vector<std::uint32_t> lastChild_;  // per open element, its last child
};

}  // namespace xmpp::xml
