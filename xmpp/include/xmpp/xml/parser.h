#pragma once
// Incremental XMPP stream parser on expat. Bytes go in as they arrive; each
// stanza (a child of the stream root) comes out whole as soon as its end tag
// has been read, without waiting for more input.
//
// Refused with Errc::XmlRestricted (RFC 6120 section 11.1): document type
// declarations, entity declarations, processing instructions, comments and
// references to undefined entities. A leading XML declaration is accepted.
// Refused with Errc::Xml: XML that is not well formed. After an error the
// parser stays failed; the stream must be ended.
//
// A stanza that goes past one of the limits below is skipped whole: its
// bytes are read to its end tag and dropped without being kept (its depth is
// counted, its tree is not built), a SkippedStanza event takes its place, and
// the stream goes on. Only a stream header over the limits, and more text
// between two stanzas than the limit allows, are refused, with Errc::Limit. Work and memory stay linear in the bytes read, and bounded by
// the limits, wherever the reads split the input.
#include <cstddef>
#include <cstdint>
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
  // Character data (whitespace keepalives) after the stream header or a
  // stanza before the next stanza starts; more is a broken stream.
  std::size_t maxBytesBetweenStanzas = 64 * 1024;
};

// The stream root's start tag.
struct StreamOpen {
  std::string ns;  // namespace of the root element ("http://etherx.jabber.org/streams")
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;  // unqualified attributes, plus "xml:lang"
  std::string defaultNs;                                   // the default namespace declared ("jabber:client")
  std::optional<std::string> Attr(std::string_view wanted) const;
};
// The stream root's end tag: an orderly end of the stream.
struct StreamClose {};
// A stanza passed over because it went past a limit. Its name and sender are
// peer text, cut to kSkippedTextBytes.
struct SkippedStanza {
  static constexpr std::size_t kSkippedTextBytes = 256;
  std::string name;                 // the stanza's local name, empty when its start tag was not read
  std::optional<std::string> from;  // its `from` attribute, when its start tag was read and has one
  std::optional<std::string> id;    // its `id` attribute, likewise
  std::string reason;               // the limit: "elements nested deeper than the limit of 32"
};

using StreamEvent = std::variant<StreamOpen, Stanza, StreamClose, SkippedStanza>;

// Work done so far, for tests and benchmarks that check it stays linear.
struct ParserWork {
  std::uint64_t handed = 0;     // bytes handed to expat
  std::uint64_t rescanned = 0;  // bytes of unfinished tokens expat scanned again on a later read
  std::uint64_t scanned = 0;    // bytes looked at by the parser's own markup scan
  std::uint64_t skipped = 0;    // bytes of skipped stanzas passed over without expat
};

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
  const ParserWork& Work() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xmpp::xml
