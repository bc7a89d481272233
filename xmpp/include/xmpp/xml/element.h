#pragma once
// The XML element model. A Stanza owns one element tree in flat storage: one
// text arena and two small record arrays, so a parsed stanza costs a small
// multiple of its wire size. Views are cheap handles into a Stanza and are
// valid while it lives. Stanzas come from the stream parser or from Builder.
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
  const Stanza* s_;
  std::uint32_t i_;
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
};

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
