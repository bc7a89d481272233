// Serialisation of elements. Everything written here must reparse to the
// same tree, whatever bytes the stored text holds.
#include "xmpp/xml/writer.h"

#include <array>
#include <cstdint>

namespace xmpp::xml {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid, XML-allowed UTF-8 sequence starting at p[0] (p[0] >= 0x80),
// or, when it is not one, minus the length of the maximal invalid prefix to
// replace with a single U+FFFD.
int MultiByteLength(const unsigned char* p, std::size_t avail) {
  const unsigned char c = p[0];
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (static_cast<std::size_t>(k) >= avail) return -k;
    const unsigned char b = p[k];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return -k;
  }
  // U+FFFE and U+FFFF are not XML characters.
  if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return -3;
  return need + 1;
}

// What to write for each ASCII byte: 0 = itself, 1 = U+FFFD, else an index
// into the references below.
enum : std::uint8_t { kSelf = 0, kBad = 1, kAmp, kLt, kGt, kQuot, kTab, kLf, kCr };
constexpr std::array<std::string_view, 9> kRefs = {"", "", "&amp;", "&lt;", "&gt;", "&quot;", "&#9;", "&#10;", "&#13;"};

// Control characters only: the text as it reads back, not its markup.
constexpr std::array<std::uint8_t, 128> MakeReadBackTable() {
  std::array<std::uint8_t, 128> t{};
  for (std::size_t c = 0; c < 0x20; ++c) t[c] = kBad;
  t['\t'] = t['\n'] = t['\r'] = kSelf;  // CR is written as a reference and reads back as CR
  return t;
}

constexpr std::array<std::uint8_t, 128> MakeTable(bool attr) {
  std::array<std::uint8_t, 128> t{};
  for (std::size_t c = 0; c < 0x20; ++c) t[c] = kBad;
  t['\t'] = attr ? kTab : kSelf;
  t['\n'] = attr ? kLf : kSelf;
  // A literal CR would come back as LF after line-end normalisation.
  t['\r'] = kCr;
  t['&'] = kAmp;
  t['<'] = kLt;
  t['>'] = kGt;
  if (attr) t['"'] = kQuot;
  return t;
}
constexpr auto kTextTable = MakeTable(false);
constexpr auto kAttrTable = MakeTable(true);
constexpr auto kReadBackTable = MakeReadBackTable();

void AppendEscaped(std::string& out, std::string_view in, const std::array<std::uint8_t, 128>& table) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      const std::uint8_t action = table[c];
      if (action == kSelf) {
        ++i;
        continue;
      }
      out.append(in.data() + run, i - run);
      out += action == kBad ? kReplacement : kRefs[action];
      run = ++i;
      continue;
    }
    const int len = MultiByteLength(p + i, n - i);
    if (len > 0) {
      i += static_cast<std::size_t>(len);
      continue;
    }
    out.append(in.data() + run, i - run);
    out += kReplacement;
    i += static_cast<std::size_t>(-len);
    run = i;
  }
  out.append(in.data() + run, n - run);
}

bool IsNamespaceDeclaration(const AttrView& a) {
  if (a.ns == kXmlnsNamespace) return true;
  return a.ns.empty() && (a.name == "xmlns" || a.name.starts_with("xmlns:"));
}

void AppendAttr(std::string& out, std::string_view prefix, std::string_view name, std::string_view value) {
  out += ' ';
  if (!prefix.empty()) {
    out += prefix;
    out += ':';
  }
  out += name;
  out += "=\"";
  AppendEscapedAttr(out, value);
  out += '"';
}

}  // namespace

void AppendEscapedText(std::string& out, std::string_view text) { AppendEscaped(out, text, kTextTable); }
void AppendEscapedAttr(std::string& out, std::string_view value) { AppendEscaped(out, value, kAttrTable); }

std::string AsWrittenText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, kReadBackTable);
  return out;
}

void WriteElement(std::string& out, ElementView element, std::string_view inScopeDefaultNs) {
  const std::string_view ns = element.Namespace();
  // The XML namespace can only be named by its prefix.
  const std::string_view prefix = ns == kXmlNamespace ? "xml:" : "";
  const std::string_view name = element.Name();
  out += '<';
  out += prefix;
  out += name;

  std::string_view scope = inScopeDefaultNs;
  if (!prefix.empty()) {
    // Keeps the default namespace as it is.
  } else if (element.NoNamespace()) {
    if (!scope.empty()) out += " xmlns=\"\"";
    scope = {};
  } else if (!ns.empty() && ns != scope) {
    AppendAttr(out, {}, "xmlns", ns);
    scope = ns;
  }

  // Attributes in other namespaces get prefixes of their own, declared here;
  // children never rely on them.
  std::vector<std::string_view> prefixed;  // namespace of prefix "ns<index+1>"
  const std::size_t attrCount = element.AttrCount();
  for (std::size_t i = 0; i < attrCount; ++i) {
    const AttrView a = element.AttrAt(i);
    // Declarations are the writer's job; a stray one would clash with them.
    if (IsNamespaceDeclaration(a)) continue;
    if (a.ns.empty()) {
      AppendAttr(out, {}, a.name, a.value);
      continue;
    }
    if (a.ns == kXmlNamespace) {
      AppendAttr(out, "xml", a.name, a.value);
      continue;
    }
    std::size_t k = 0;
    while (k < prefixed.size() && prefixed[k] != a.ns) ++k;
    const std::string nsPrefix = "ns" + std::to_string(k + 1);
    if (k == prefixed.size()) {
      prefixed.push_back(a.ns);
      AppendAttr(out, "xmlns", nsPrefix, a.ns);
    }
    AppendAttr(out, nsPrefix, a.name, a.value);
  }

  const std::vector<NodeView> nodes = element.Nodes();
  if (nodes.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const NodeView& node : nodes) {
    if (node.IsElement()) {
      WriteElement(out, node.AsElement(), scope);
    } else if (node.IsText()) {
      AppendEscapedText(out, node.Text());
    } else {
      out += node.Text();
    }
  }
  out += "</";
  out += prefix;
  out += name;
  out += '>';
}

}  // namespace xmpp::xml
