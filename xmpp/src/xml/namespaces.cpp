/*
 * Splits qualified names and tracks which prefixes are bound while elements nest. Declare appends
 * each binding to a flat list whose strings share one text buffer, Resolve searches that list from
 * the newest entry, and End cuts both back to the mark of the element being closed. Errors from
 * Declare come back as text, with nullopt meaning success.
 */
#include "xml/namespaces.h"

#include <expat.h>

#include "xmpp/xml/element.h"

namespace xmpp::xml {

namespace {

// Whether `s` starts with a character that may begin an XML name, for a
// non-ASCII first character. expat's character tables decide, as they do for
// every other name, by parsing an element named by that character alone.
bool StartsWithNonAsciiNameStart(std::string_view s) {
  // The lead byte gives the length of the UTF-8 sequence: 0xC3 is at least 0xC0 but below 0xE0, so
  // 2 bytes. A stray continuation byte keeps length 1 and is left for expat to reject.
  std::size_t len = 1;
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead >= 0xF0) {
    len = 4;
  } else if (lead >= 0xE0) {
    len = 3;
  } else if (lead >= 0xC0) {
    len = 2;
  }
  if (len > s.size()) return false;
  const std::string doc = "<" + std::string(s.substr(0, len)) + "/>";
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (p == nullptr) return false;
  const bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

bool StartsName(std::string_view s) {
  if (s.empty()) return false;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c >= 0x80) return StartsWithNonAsciiNameStart(s);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

std::optional<QualifiedName> SplitQualifiedName(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return QualifiedName{{}, name};
  const std::string_view local = name.substr(colon + 1);
  // Given a:b the result is a and b; :b, a:, a:b:c and a:1b are all refused. The returned views
  // point into `name`.
  if (colon == 0 || local.find(':') != std::string_view::npos || !StartsName(local)) return std::nullopt;
  return QualifiedName{name.substr(0, colon), local};
}

std::optional<std::string> NamespaceScope::Declare(std::string_view prefix, std::string_view uri) {
  if (prefix == "xmlns") return "the prefix xmlns cannot be declared";
  if (prefix == "xml") {
    if (uri != kXmlNamespace) return "the prefix xml cannot be bound to another namespace";
    return std::nullopt;  // always bound; nothing to record
  }
  if (uri == kXmlNamespace || uri == kXmlnsNamespace) return "the namespace " + std::string(uri) + " cannot be declared";
  // Only the default namespace may be set to empty, which takes unprefixed names out of any
  // namespace.
  if (!prefix.empty() && uri.empty()) return "the prefix " + std::string(prefix) + " cannot be undeclared";
  Binding b;
  b.prefixOff = static_cast<std::uint32_t>(text_.size());
  b.prefixLen = static_cast<std::uint32_t>(prefix.size());
  text_.append(prefix);
  b.uriOff = static_cast<std::uint32_t>(text_.size());
  b.uriLen = static_cast<std::uint32_t>(uri.size());
  text_.append(uri);
  // Taken before the push, so the size is the index the new binding will have.
  if (prefix.empty()) default_ = static_cast<std::uint32_t>(bindings_.size());
  bindings_.push_back(b);
  return std::nullopt;
}

void NamespaceScope::End() {
  const Mark mark = marks_.back();
  marks_.pop_back();
  if (mark.bindings < bindings_.size()) {
    // The first binding to go starts where the text was when this element began. Its offset has to
    // be read before the list is cut.
    text_.resize(bindings_[mark.bindings].prefixOff);
    bindings_.resize(mark.bindings);
  }
  default_ = mark.outerDefault;
}

std::optional<std::string_view> NamespaceScope::Resolve(std::string_view prefix) const {
  if (prefix.empty()) return Default();
  if (prefix == "xml") return kXmlNamespace;
  // Newest first, so an inner declaration hides an outer one of the same prefix.
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (At(it->prefixOff, it->prefixLen) == prefix) return At(it->uriOff, it->uriLen);
  }
  return std::nullopt;
}

}  // namespace xmpp::xml
