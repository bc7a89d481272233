// Views over a Stanza's flat storage, and the Builder that fills it.
// A Stanza is a plain value: whoever holds it owns it; views borrow it.
#include "xmpp/xml/element.h"

#include "xmpp/xml/writer.h"

namespace xmpp::xml {

using detail::AttrRec;
using detail::kNone;
using detail::NodeKind;
using detail::NodeRec;
using detail::Span;

namespace {

constexpr std::string_view kXmlPrefix = "xml:";

std::string_view View(const std::string& text, Span span) {
  // A zero-length span may carry the kNone marker as offset: never index with it.
  return span.len == 0 ? std::string_view{} : std::string_view(text.data() + span.off, span.len);
}

}  // namespace

// ---- NodeView ----

bool NodeView::IsElement() const { return s_->nodes_[i_].kind == NodeKind::Element; }
bool NodeView::IsText() const { return s_->nodes_[i_].kind == NodeKind::Text; }
bool NodeView::IsRawXml() const { return s_->nodes_[i_].kind == NodeKind::RawXml; }
// Does not check the kind, so ask IsElement first.
ElementView NodeView::AsElement() const { return ElementView(s_, i_); }
// Text and raw XML nodes keep their content in the span where an element keeps its name; on an
// element this returns the name.
std::string_view NodeView::Text() const { return View(s_->text_, s_->nodes_[i_].name); }

// ---- ElementView ----

bool ElementView::NoNamespace() const { return s_->nodes_[i_].ns.off == kNone; }

// "xml:lang" is looked up as "lang" in the XML namespace; a name without that prefix matches only
// attributes that have no namespace.
std::optional<std::string_view> ElementView::Attr(std::string_view name) const {
  if (name.starts_with(kXmlPrefix)) return Attr(kXmlNamespace, name.substr(kXmlPrefix.size()));
  return Attr(std::string_view{}, name);
}

// An attribute that is present but empty gives an empty view, an absent one gives nullopt. The
// view points into the stanza's text, so it must not outlive the stanza.
std::optional<std::string_view> ElementView::Attr(std::string_view ns, std::string_view name) const {
  const NodeRec& n = s_->nodes_[i_];
  for (std::uint32_t a = n.firstAttr; a < n.firstAttr + n.attrCount; ++a) {
    const AttrRec& r = s_->attrs_[a];
    if (View(s_->text_, r.name) == name && View(s_->text_, r.ns) == ns) return View(s_->text_, r.value);
  }
  return std::nullopt;
}

std::vector<AttrView> ElementView::Attrs() const {
  const NodeRec& n = s_->nodes_[i_];
  std::vector<AttrView> out;
  out.reserve(n.attrCount);
  for (std::uint32_t a = n.firstAttr; a < n.firstAttr + n.attrCount; ++a) {
    const AttrRec& r = s_->attrs_[a];
    out.push_back({View(s_->text_, r.ns), View(s_->text_, r.name), View(s_->text_, r.value)});
  }
  return out;
}


std::vector<ElementView> ElementView::Children() const {
  std::vector<ElementView> out;
  for (std::uint32_t c = s_->nodes_[i_].firstChild; c != kNone; c = s_->nodes_[c].nextSibling) {
    if (s_->nodes_[c].kind == NodeKind::Element) out.push_back(ElementView(s_, c));
  }
  return out;
}

std::vector<NodeView> ElementView::Nodes() const {
  std::vector<NodeView> out;
  for (std::uint32_t c = s_->nodes_[i_].firstChild; c != kNone; c = s_->nodes_[c].nextSibling) {
    out.push_back(NodeView(s_, c));
  }
  return out;
}

// Returns the first match in document order among direct children. Without ns a child of any
// namespace matches; an ns that is given but empty matches only children whose namespace is empty.
std::optional<ElementView> ElementView::Child(std::string_view name, std::optional<std::string_view> ns) const {
  for (std::uint32_t c = s_->nodes_[i_].firstChild; c != kNone; c = s_->nodes_[c].nextSibling) {
    const NodeRec& n = s_->nodes_[c];
    if (n.kind != NodeKind::Element || View(s_->text_, n.name) != name) continue;
    if (ns && View(s_->text_, n.ns) != *ns) continue;
    return ElementView(s_, c);
  }
  return std::nullopt;
}

// Joins the direct text nodes only: text inside child elements and raw XML nodes are left out.
std::string ElementView::Text() const {
  std::string out;
  for (std::uint32_t c = s_->nodes_[i_].firstChild; c != kNone; c = s_->nodes_[c].nextSibling) {
    if (s_->nodes_[c].kind == NodeKind::Text) out += View(s_->text_, s_->nodes_[c].name);
  }
  return out;
}

std::string ElementView::InnerXml() const {
  std::string out;
  if (s_->nodes_[i_].firstChild == kNone) return out;  // most extension elements are empty
  // Children are written as they would stand inside this element, so its namespace is the default
  // one in scope for them.
  const std::string_view scope = Namespace();
  for (std::uint32_t c = s_->nodes_[i_].firstChild; c != kNone; c = s_->nodes_[c].nextSibling) {
    const NodeRec& n = s_->nodes_[c];
    switch (n.kind) {
      case NodeKind::Element: WriteElement(out, ElementView(s_, c), scope); break;
      // Text is stored unescaped and has to be escaped on the way out, while raw XML is already
      // markup and is copied as it is.
      case NodeKind::Text: AppendEscapedText(out, View(s_->text_, n.name)); break;
      case NodeKind::RawXml: out += View(s_->text_, n.name); break;
    }
  }
  return out;
}

std::string ElementView::OuterXml(std::string_view inScopeDefaultNs) const {
  std::string out;
  WriteElement(out, *this, inScopeDefaultNs);
  return out;
}

// ---- Stanza ----

std::size_t Stanza::MemoryBytes() const {
  std::size_t bytes = sizeof(Stanza);
  // Short strings live inside the object itself.
  if (text_.capacity() > std::string().capacity()) bytes += text_.capacity() + 1;
  // Capacity rather than size, since the spare room is allocated too.
  bytes += nodes_.capacity() * sizeof(NodeRec);
  bytes += attrs_.capacity() * sizeof(AttrRec);
  return bytes;
}

std::string Stanza::ToXml(std::string_view streamNs) const {
  std::string out;
  if (!Empty()) WriteElement(out, Root(), streamNs);
  return out;
}

// ---- Builder ----

Builder::Builder(std::string_view name, std::string_view ns) {
  // The root is made while open_ is still empty, so NewNode links it to no parent. open_ and
  // lastChild_ are pushed and popped together: each entry of lastChild_ is the latest child of the
  // open element at the same depth.
  const std::uint32_t root = NewNode(NodeKind::Element);
  s_.nodes_[root].ns = Store(ns);
  s_.nodes_[root].name = Store(name);
  open_.push_back(root);
  lastChild_.push_back(kNone);
}

// Appends a node and hooks it under the innermost open element, so callers must create a node
// before pushing it on open_. The returned index stays valid as nodes_ grows, whereas a reference
// into nodes_ may not.
std::uint32_t Builder::NewNode(NodeKind kind) {
  const auto index = static_cast<std::uint32_t>(s_.nodes_.size());
  NodeRec& n = s_.nodes_.emplace_back();
  n.kind = kind;
  // The attribute run starts out empty at the end of attrs_, where the first attribute added will
  // land.
  n.firstAttr = static_cast<std::uint32_t>(s_.attrs_.size());
  if (!open_.empty()) {
    // Link as the last child of the innermost open element.
    if (lastChild_.back() == kNone) {
      s_.nodes_[open_.back()].firstChild = index;
    } else {
      s_.nodes_[lastChild_.back()].nextSibling = index;
    }
    lastChild_.back() = index;
  }
  return index;
}

// Spans hold offsets, not pointers, so they survive text_ being reallocated. An empty string still
// gets a real offset, which keeps an empty namespace distinct from the kNone marker.
Span Builder::Store(std::string_view s) {
  Span span{static_cast<std::uint32_t>(s_.text_.size()), static_cast<std::uint32_t>(s.size())};
  s_.text_.append(s);
  return span;
}

Builder& Builder::Attr(std::string_view name, std::string_view value) {
  if (name.starts_with(kXmlPrefix)) return Attr(kXmlNamespace, name.substr(kXmlPrefix.size()), value);
  return Attr(std::string_view{}, name, value);
}

Builder& Builder::Attr(std::string_view ns, std::string_view name, std::string_view value) {
  NodeRec& n = s_.nodes_[open_.back()];
  // An element's attributes are contiguous. When a child has added attributes
  // after this element's, move this element's run to the end first.
  if (n.firstAttr + n.attrCount != s_.attrs_.size()) {
    // Say the parent holds one attribute at index 0 and a closed child one at index 1. Adding
    // another to the parent copies index 0 to index 2, and the new one goes to index 3. The old
    // slot stays behind, with no node referring to it.
    const auto first = static_cast<std::uint32_t>(s_.attrs_.size());
    for (std::uint32_t a = 0; a < n.attrCount; ++a) s_.attrs_.push_back(s_.attrs_[n.firstAttr + a]);
    n.firstAttr = first;
  }
  // Replace an attribute of the same name rather than writing it twice.
  for (std::uint32_t a = n.firstAttr; a < n.firstAttr + n.attrCount; ++a) {
    AttrRec& r = s_.attrs_[a];
    if (View(s_.text_, r.name) == name && View(s_.text_, r.ns) == ns) {
      // Only the span changes; the bytes of the former value remain in text_.
      r.value = Store(value);
      return *this;
    }
  }
  AttrRec r;
  r.ns = Store(ns);
  r.name = Store(name);
  r.value = Store(value);
  s_.attrs_.push_back(r);
  ++n.attrCount;
  return *this;
}

Builder& Builder::Start(std::string_view name, std::string_view ns) {
  // Copied by value because NewNode may reallocate nodes_. An empty ns, or one equal to the
  // parent's, shares the parent's span, so the namespace text is not stored again for each child.
  const Span parentNs = s_.nodes_[open_.back()].ns;
  const std::uint32_t e = NewNode(NodeKind::Element);
  s_.nodes_[e].ns = (ns.empty() || View(s_.text_, parentNs) == ns) ? parentNs : Store(ns);
  s_.nodes_[e].name = Store(name);
  open_.push_back(e);
  lastChild_.push_back(kNone);
  return *this;
}

Builder& Builder::StartWithoutNamespace(std::string_view name) {
  const std::uint32_t e = NewNode(NodeKind::Element);
  // The kNone offset is what NoNamespace tests for. Start could not express this, since there an
  // empty namespace means the parent's.
  s_.nodes_[e].ns = Span{kNone, 0};
  s_.nodes_[e].name = Store(name);
  open_.push_back(e);
  lastChild_.push_back(kNone);
  return *this;
}

Builder& Builder::End() {
  // The root stays open until Finish.
  if (open_.size() > 1) {
    // Surplus calls to End do nothing, so open_.back() stays valid for the other methods.
    open_.pop_back();
    lastChild_.pop_back();
  }
  return *this;
}

Builder& Builder::Text(std::string_view text) {
  if (text.empty()) return *this;
  const std::uint32_t last = lastChild_.back();
  if (last != kNone) {
    NodeRec& prev = s_.nodes_[last];
    // Growing the last text node in place works only while its bytes are the last in text_. Text
    // "ab" then "c" gives one node of length 3; with an attribute added between them, its bytes
    // lie in the way and a second node is made.
    if (prev.kind == NodeKind::Text && prev.name.off + prev.name.len == s_.text_.size()) {
      s_.text_.append(text);
      prev.name.len += static_cast<std::uint32_t>(text.size());
      return *this;
    }
  }
  const Span span = Store(text);
  s_.nodes_[NewNode(NodeKind::Text)].name = span;
  return *this;
}

Builder& Builder::RawXml(std::string_view xml) {
  if (xml.empty()) return *this;
  const Span span = Store(xml);
  s_.nodes_[NewNode(NodeKind::RawXml)].name = span;
  return *this;
}

// Deep copy: every string is stored again in this builder's text_, because spans of the source
// mean nothing here. The copy is closed on return, so a following Attr applies to the element that
// was open before.
Builder& Builder::Append(ElementView element) {
  const Stanza& from = element.Owner();
  const NodeRec& src = from.nodes_[element.Index()];
  const Span parentNs = s_.nodes_[open_.back()].ns;
  const std::string_view ns = View(from.text_, src.ns);

  const std::uint32_t e = NewNode(NodeKind::Element);
  if (src.ns.off == kNone) {
    // The marker is carried over, so an element explicitly without a namespace does not take on
    // the parent's.
    s_.nodes_[e].ns = src.ns;
  } else if (ns.empty() || View(s_.text_, parentNs) == ns) {
    s_.nodes_[e].ns = parentNs;
  } else {
    s_.nodes_[e].ns = Store(ns);
  }
  s_.nodes_[e].name = Store(View(from.text_, src.name));
  for (std::uint32_t a = src.firstAttr; a < src.firstAttr + src.attrCount; ++a) {
    const AttrRec& r = from.attrs_[a];
    AttrRec copy;
    copy.ns = Store(View(from.text_, r.ns));
    copy.name = Store(View(from.text_, r.name));
    copy.value = Store(View(from.text_, r.value));
    s_.attrs_.push_back(copy);
  }
  // NewNode set firstAttr just before these attributes were pushed, so the run is contiguous and
  // only the count is left to fill in.
  s_.nodes_[e].attrCount = src.attrCount;

  open_.push_back(e);
  lastChild_.push_back(kNone);
  // The copy is the innermost open element during this loop, which is how the recursive calls
  // attach the children to it.
  for (const NodeView& child : element.Nodes()) {
    if (child.IsElement()) {
      Append(child.AsElement());
    } else if (child.IsText()) {
      Text(child.Text());
    } else {
      RawXml(child.Text());
    }
  }
  open_.pop_back();
  lastChild_.pop_back();
  return *this;
}

// Elements still open need no End, as closing one records nothing in the stanza. The stanza is
// moved out and open_ emptied, so the builder must not be used for adding afterwards.
Stanza Builder::Finish() && {
  open_.clear();
  lastChild_.clear();
  return std::move(s_);
}

}  // namespace xmpp::xml
