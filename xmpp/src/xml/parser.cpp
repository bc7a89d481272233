// The stream parser: expat, namespace processing of our own, a depth counter and the
// limits that keep untrusted input bounded. A StreamParser belongs to the one
// thread that feeds it (the session's reader).
#include "xmpp/xml/parser.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>

#include "xml/namespaces.h"
#include "xml/tree_builder.h"

namespace xmpp::xml {

namespace {

// Bytes handed to expat per call: bounds how far the input may run past a
// size limit before the limit is checked again.
constexpr std::size_t kChunkBytes = 64 * 1024;

bool IsSpace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> StreamOpen::Attr(std::string_view name) const {
  for (const auto& [key, value] : attrs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

struct StreamParser::Impl {
  explicit Impl(ParserLimits l) : limits(l) {
    // The encoding is fixed: an XMPP stream is UTF-8 whatever it declares.
    // Namespaces are processed here (namespaces.h), not by expat.
    parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) {
      error = Error(Errc::Other, "could not create the XML parser");
      return;
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser, &OnCharacters);
    XML_SetXmlDeclHandler(parser, &OnXmlDecl);
    XML_SetStartDoctypeDeclHandler(parser, &OnDoctype);
    XML_SetEntityDeclHandler(parser, &OnEntityDecl);
    XML_SetUnparsedEntityDeclHandler(parser, &OnUnparsedEntityDecl);
    XML_SetNotationDeclHandler(parser, &OnNotationDecl);
    XML_SetProcessingInstructionHandler(parser, &OnProcessingInstruction);
    XML_SetCommentHandler(parser, &OnComment);
    XML_SetSkippedEntityHandler(parser, &OnSkippedEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // A stanza must come out as soon as its end tag is in, not on the next read.
    XML_SetReparseDeferralEnabled(parser, XML_FALSE);
#endif
  }
  ~Impl() {
    if (parser != nullptr) XML_ParserFree(parser);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  Result<void> Feed(std::string_view bytes) {
    if (error) return Fail(*error);
    // expat scans an unfinished token again from its start on every call, so
    // a long tag trickling in by small reads would cost quadratic time. No
    // event can complete without a '>', so reads without one are held back
    // (up to a chunk) and handed over together.
    if (bytes.find('>') == std::string_view::npos && held.size() + bytes.size() < kChunkBytes) {
      // Whitespace keepalives between stanzas are not part of any; held
      // bytes stay under a chunk whatever they are.
      if (!IsSpace(bytes) && fed + held.size() + bytes.size() - boundary > limits.maxStanzaBytes) {
        SizeExceeded();
        return Fail(*error);
      }
      held.append(bytes);
      return {};
    }
    if (held.empty()) return FeedExpat(bytes);
    held.append(bytes);
    const std::string all = std::move(held);
    held.clear();
    return FeedExpat(all);
  }

  Result<void> FeedExpat(std::string_view bytes) {
    while (!bytes.empty()) {
      // Whatever is still open (a start tag, text, a stanza) began at
      // `boundary`; refuse it before it can hold more than a chunk past the limit.
      if (fed - boundary > limits.maxStanzaBytes) {
        SizeExceeded();
        return Fail(*error);
      }
      const std::size_t n = std::min(bytes.size(), kChunkBytes);
      const XML_Status status = XML_Parse(parser, bytes.data(), static_cast<int>(n), XML_FALSE);
      fed += n;
      if (error) return Fail(*error);
      if (status != XML_STATUS_OK) {
        ExpatFailed();
        return Fail(*error);
      }
      bytes.remove_prefix(n);
    }
    return {};
  }

  void Stop(Errc code, std::string text) {
    if (error) return;
    error = Error(code, std::move(text));
    XML_StopParser(parser, XML_FALSE);
  }

  void SizeExceeded() {
    Stop(Errc::Limit, std::string(depth == 0 ? "stream header" : "stanza") + " larger than the limit of " +
                          std::to_string(limits.maxStanzaBytes) + " bytes");
  }

  void ExpatFailed() {
    const XML_Error code = XML_GetErrorCode(parser);
    const std::string where = " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                              std::to_string(XML_GetCurrentColumnNumber(parser));
    if (code == XML_ERROR_UNDEFINED_ENTITY) {
      error = Error(Errc::XmlRestricted, "reference to an undefined entity" + where);
    } else {
      error = Error(Errc::Xml, std::string("malformed XML: ") + XML_ErrorString(code) + where);
    }
  }

  // Byte index just past the token being reported.
  std::uint64_t TokenEnd() const {
    return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)) +
           static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
  }

  static Impl& Self(void* userData) { return *static_cast<Impl*>(userData); }

  static void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char** atts) {
    Impl& self = Self(userData);
    if (self.error) return;
    // Namespace declarations count as attributes.
    const auto attributes = static_cast<unsigned>(XML_GetSpecifiedAttributeCount(self.parser) / 2);
    if (attributes > self.limits.maxAttributes) {
      self.Stop(Errc::Limit, "element with more attributes than the limit of " +
                                 std::to_string(self.limits.maxAttributes));
      return;
    }
    if (self.depth > 0) {
      // The stanza is level 1; this element's level is the current depth.
      if (self.depth > self.limits.maxDepth) {
        self.Stop(Errc::Limit, "elements nested deeper than the limit of " + std::to_string(self.limits.maxDepth));
        return;
      }
      // Deeper down, the checks before each chunk and at the stanza's end
      // bound the size.
      if (self.depth == 1) {
        self.stanzaStart = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(self.parser));
        if (self.TokenEnd() - self.stanzaStart > self.limits.maxStanzaBytes) {
          self.SizeExceeded();
          return;
        }
      }
    }
    if (auto refused = self.tree.StartElement(name, atts, self.scope)) {
      self.NotWellFormed(*refused);
      return;
    }
    if (self.depth == 0) self.OpenStream();
    ++self.depth;
  }

  void NotWellFormed(const std::string& what) {
    Stop(Errc::Xml, "malformed XML: " + what + " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) +
                        ", column " + std::to_string(XML_GetCurrentColumnNumber(parser)));
  }

  static void XMLCALL OnEnd(void* userData, const XML_Char* /*name*/) {
    Impl& self = Self(userData);
    if (self.error) return;
    --self.depth;
    self.scope.End();
    if (self.depth == 0) {
      self.events.emplace_back(StreamClose{});
      return;
    }
    self.tree.EndElement();
    if (self.depth > 1) return;
    const std::uint64_t end = self.TokenEnd();
    if (end - self.stanzaStart > self.limits.maxStanzaBytes) {
      self.SizeExceeded();
      return;
    }
    self.events.emplace_back(self.tree.Take());
    self.boundary = end;
  }

  static void XMLCALL OnCharacters(void* userData, const XML_Char* s, int len) {
    Impl& self = Self(userData);
    if (self.error) return;
    if (self.depth > 1) {
      self.tree.Characters(s, len);
    } else {
      // Between stanzas (whitespace keepalives): nothing is kept.
      self.boundary = self.TokenEnd();
    }
  }

  static void XMLCALL OnXmlDecl(void* userData, const XML_Char* /*version*/, const XML_Char* encoding,
                                int /*standalone*/) {
    if (encoding != nullptr && strcasecmp(encoding, "UTF-8") != 0) {
      Self(userData).Stop(Errc::Xml, std::string("unsupported encoding declared: ") + encoding);
    }
  }

  static void XMLCALL OnDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Self(userData).Stop(Errc::XmlRestricted, "document type declarations are not allowed");
  }
  static void XMLCALL OnEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    Self(userData).Stop(Errc::XmlRestricted, "entity declarations are not allowed");
  }
  static void XMLCALL OnUnparsedEntityDecl(void* userData, const XML_Char*, const XML_Char*, const XML_Char*,
                                           const XML_Char*, const XML_Char*) {
    Self(userData).Stop(Errc::XmlRestricted, "unparsed entity declarations are not allowed");
  }
  static void XMLCALL OnNotationDecl(void* userData, const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
    Self(userData).Stop(Errc::XmlRestricted, "notation declarations are not allowed");
  }
  static void XMLCALL OnProcessingInstruction(void* userData, const XML_Char*, const XML_Char*) {
    Self(userData).Stop(Errc::XmlRestricted, "processing instructions are not allowed");
  }
  static void XMLCALL OnComment(void* userData, const XML_Char*) {
    Self(userData).Stop(Errc::XmlRestricted, "comments are not allowed");
  }
  static void XMLCALL OnSkippedEntity(void* userData, const XML_Char*, int) {
    Self(userData).Stop(Errc::XmlRestricted, "reference to an undefined entity");
  }

  // The root was built like a stanza element; keep what the stream needs.
  void OpenStream() {
    const std::uint64_t end = TokenEnd();
    if (end > limits.maxStanzaBytes) {
      SizeExceeded();
      return;
    }
    const Stanza header = tree.Take();
    const ElementView root = header.Root();
    StreamOpen open;
    open.ns = root.Namespace();
    open.name = root.Name();
    for (const AttrView& a : root.Attrs()) {
      if (a.ns.empty()) {
        open.attrs.emplace_back(std::string(a.name), std::string(a.value));
      } else if (a.ns == kXmlNamespace) {
        open.attrs.emplace_back("xml:" + std::string(a.name), std::string(a.value));
      }
    }
    open.defaultNs = scope.Default();
    events.emplace_back(std::move(open));
    boundary = end;
  }

  ParserLimits limits;
  XML_Parser parser = nullptr;
  std::optional<Error> error;  // once set, the parser is finished
  std::deque<StreamEvent> events;
  TreeBuilder tree;
  unsigned depth = 0;          // open elements, the stream root counting 1
  NamespaceScope scope;
  std::string held;               // read but not yet handed to expat (no '>' in it)
  std::uint64_t fed = 0;          // bytes handed to expat so far
  std::uint64_t boundary = 0;     // where the header or stanza being read began, at the latest
  std::uint64_t stanzaStart = 0;  // byte index of the open stanza's start tag
};

StreamParser::StreamParser(ParserLimits limits) : impl_(std::make_unique<Impl>(limits)) {}
StreamParser::~StreamParser() = default;

Result<void> StreamParser::Feed(std::string_view bytes) { return impl_->Feed(bytes); }

std::optional<StreamEvent> StreamParser::Next() {
  if (impl_->events.empty()) return std::nullopt;
  StreamEvent event = std::move(impl_->events.front());
  impl_->events.pop_front();
  return event;
}

}  // namespace xmpp::xml
