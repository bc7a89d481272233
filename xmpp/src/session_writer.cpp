/*
 * Turns a stanza into the text sent on the stream. StanzaIdFor picks the id; SerializeStanza then
 * writes the root's own tag by hand with single-quoted attributes and leaves child elements to the
 * shared XML writer. The root is handled apart because its id is replaced and an empty from is
 * dropped.
 */
#include "session_writer.h"

#include "xmpp/stanza.h"
#include "xmpp/xml/writer.h"

namespace xmpp::detail {
namespace {

void AppendAttr(std::string& out, std::string_view qname, std::string_view value) {
  out += ' ';
  out += qname;
  out += "='";
  AppendSingleQuotedValue(out, value);
  out += '\'';
}

}  // namespace

void AppendSingleQuotedValue(std::string& out, std::string_view value) {
  // The shared escaper is made for double quotes; the apostrophe is ours.
  for (;;) {
    // An apostrophe splits the value: for a'b the loop appends a, the entity, then b. With none
    // left, substr up to npos takes the whole rest and the loop ends.
    auto quote = value.find('\'');
    xml::AppendEscapedAttr(out, value.substr(0, quote));
    if (quote == std::string_view::npos) return;
    out += "&apos;";
    value.remove_prefix(quote + 1);
  }
}

std::string StanzaIdFor(xml::ElementView root, const StanzaIdSource& fresh) {
  auto id = root.Attr("id");
  if (id && !id->empty()) return std::string(*id);
  return fresh();
}

std::string SerializeStanza(xml::ElementView root, std::string_view id) {
  std::string out;
  out += '<';
  out += root.Name();
  // The default namespace the children are written against; it has to agree with the xmlns emitted
  // for the root.
  std::string_view scopeNs = kClientNs;
  if (!root.Namespace().empty() && root.Namespace() != kClientNs) {
    scopeNs = root.Namespace();
    AppendAttr(out, "xmlns", scopeNs);
  }
  AppendAttr(out, "id", id);
  int prefixes = 0;
  for (const auto& a : root.Attrs()) {
    if (a.ns.empty()) {
      // The id was written above; a second one would make the tag ill-formed.
      if (a.name == "id") continue;
      if (a.name == "from" && a.value.empty()) continue;
      AppendAttr(out, a.name, a.value);
    } else if (a.ns == xml::kXmlNamespace) {
      AppendAttr(out, "xml:" + std::string(a.name), a.value);
    } else {
      // A qualified attribute of another namespace gets a prefix of its own.
      std::string prefix = "a" + std::to_string(prefixes++);
      // The counter gives a0, a1 and so on, so no two of these attributes declare the same prefix.
      AppendAttr(out, "xmlns:" + prefix, a.ns);
      AppendAttr(out, prefix + ":" + std::string(a.name), a.value);
    }
  }
  auto nodes = root.Nodes();
  if (nodes.empty()) {
    out += "/>";
    return out;
  }
  out += '>';
  for (const auto& node : nodes) {
    if (node.IsElement()) {
      xml::WriteElement(out, node.AsElement(), scopeNs);
    } else if (node.IsText()) {
      xml::AppendEscapedText(out, node.Text());
    } else {
      out += node.Text();  // raw XML, well-formed by contract
    }
  }
  out += "</";
  out += root.Name();
  out += '>';
  return out;
}

}  // namespace xmpp::detail
