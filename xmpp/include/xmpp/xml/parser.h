#pragma once
// Incremental XMPP stream parser on expat. Bytes go in as they arrive; each
// stanza (a child of the stream root) comes out whole as soon as its end tag
// has been read, without waiting for more input.
//
// Refused with Errc::XmlRestricted (RFC 6120 section 11.1): document type
// declarations, entity declarations, processing instructions, comments and
// references to undefined entities. A leading XML declaration is accepted.
// Refused with Errc::Limit: the limits below. After an error the parser stays
// failed; the stream must be ended.
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "xmpp/error.h"
#include "xmpp/xml/element.h"

namespace xmpp::xml {

struct ParserLimits {
  std::size_t maxStanzaBytes = 512 * 1024;  // wire bytes of one stanza, and of the stream header
  unsigned maxDepth = 32;                   // element nesting inside a stanza, the stanza itself counting 1
  unsigned maxAttributes = 64;              // attributes (namespace declarations included) on one element
};

// The stream root's start tag.
struct StreamOpen {
  std::string ns;  // namespace of the root element ("http://etherx.jabber.org/streams")
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;  // unqualified attributes, plus "xml:lang"
  std::string defaultNs;                                   // the default namespace declared ("jabber:client")
  std::optional<std::string> Attr(std::string_view name) const;
};
// The stream root's end tag: an orderly end of the stream.
struct StreamClose {};

using StreamEvent = std::variant<StreamOpen, Stanza, StreamClose>;

class StreamParser {
 public:
  explicit StreamParser(ParserLimits limits = {});
  ~StreamParser();
  StreamParser(const StreamParser&) = delete;
  StreamParser& operator=(const StreamParser&) = delete;

  // Parses more bytes. Completed events are queued for Next(). Returns the
  // first error; once failed, every later call returns it again.
  Result<void> Feed(std::string_view bytes);
  // The next completed event, if any.
  std::optional<StreamEvent> Next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xmpp::xml
