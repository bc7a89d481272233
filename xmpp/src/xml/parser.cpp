// The stream parser: expat, namespace processing of our own, a depth counter and the
// limits that keep untrusted input bounded. A StreamParser belongs to the one
// thread that feeds it (the session's reader).
//
// Bytes reach expat as they come, except while a token (a tag, a reference)
// is under way: expat scans an unfinished token again from its start on
// every call, so reads that cannot finish it are held back until one does
// (or the stanza goes past the size limit), which keeps the work linear in
// the bytes however the reads split them. The markup scanner decides that,
// starting from the few bytes expat has not consumed.
//
// A stanza over a limit is skipped: expat is dropped at once (it would keep
// the skipped elements and buffer a long token), the markup scanner reads on
// to the stanza's end counting depth only, and a fresh expat resumes after
// it, inside a stream root of the same name.
#include "xmpp/xml/parser.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "xml/markup_scanner.h"
#include "xml/namespaces.h"
#include "xml/tree_builder.h"

namespace xmpp::xml {

namespace {

// Bytes handed to expat per call: bounds how far the input may run past a
// size limit before the limit is checked again.
constexpr std::size_t kChunkBytes = 64 * 1024;

using Scan = MarkupScanner::Stop;

std::string Cut(std::string_view peerText) {
  return std::string(peerText.substr(0, SkippedStanza::kSkippedTextBytes));
}

std::string_view LocalName(std::string_view qualified) {
  const auto colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

}  // namespace

std::optional<std::string> StreamOpen::Attr(std::string_view wanted) const {
  for (const auto& [key, value] : attrs) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

struct StreamParser::Impl {
  explicit Impl(ParserLimits l) : limits(l) { parser = NewExpat(); }
  ~Impl() {
    if (parser != nullptr) XML_ParserFree(parser);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  XML_Parser NewExpat() {
    // The encoding is fixed: an XMPP stream is UTF-8 whatever it declares.
    // Namespaces are processed here (namespaces.h), not by expat.
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (p == nullptr) {
      error = Error(StreamErrc::Internal, "could not create the XML parser");
      return nullptr;
    }
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(p, &OnCharacters);
    XML_SetCdataSectionHandler(p, &OnCdataStart, &OnCdataEnd);
    XML_SetXmlDeclHandler(p, &OnXmlDecl);
    XML_SetStartDoctypeDeclHandler(p, &OnDoctype);
    XML_SetEntityDeclHandler(p, &OnEntityDecl);
    XML_SetUnparsedEntityDeclHandler(p, &OnUnparsedEntityDecl);
    XML_SetNotationDeclHandler(p, &OnNotationDecl);
    XML_SetProcessingInstructionHandler(p, &OnProcessingInstruction);
    XML_SetCommentHandler(p, &OnComment);
    XML_SetSkippedEntityHandler(p, &OnSkippedEntity);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // A stanza must come out as soon as its end tag is in, not on the next read.
    XML_SetReparseDeferralEnabled(p, XML_FALSE);
#endif
    return p;
  }

  Result<void> Feed(std::string_view bytes) {
    std::string joined;     // held bytes and this read, once the token under way ends
    std::size_t whole = 0;  // bytes up to the end of that token
    while (!error && !bytes.empty()) {
      if (skipping) {
        bytes.remove_prefix(SkipBytes(bytes));
        continue;
      }
      if (scanner.InToken()) {
        const MarkupScanner::Result r = scanner.ToTokenEnd(bytes);
        work.scanned += r.used;
        if (Refused(r.stop)) break;
        if (r.stop == Scan::End) {
          // Held bytes are bounded by the size limit: past it the stanza is skipped.
          if (fed + held.size() + bytes.size() - boundary > limits.maxStanzaBytes) {
            // The held bytes and these belong to the token over the limit.
            work.skipped += held.size() + bytes.size();
            std::string unfinished = std::move(held);
            held.clear();
            unfinished.append(bytes);
            OverSize(unfinished);
            fed += unfinished.size();
            break;
          }
          held.append(bytes);
          break;
        }
        // The finished token goes to expat in one call, not split into
        // chunks that would make expat scan its start again.
        whole = held.size() + r.used;
        if (!held.empty()) {
          joined = std::move(held);
          held.clear();
          joined.append(bytes);
          bytes = joined;
        }
      }
      bytes.remove_prefix(ToExpat(bytes, whole));
      whole = 0;
    }
    if (error) return Fail(*error);
    return {};
  }

  // Hands bytes to expat chunk by chunk, the first `first` of them in one
  // call. Returns how many it took: fewer than all when a skip began on the way.
  std::size_t ToExpat(std::string_view bytes, std::size_t first) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      // Whatever is still open (a start tag, text, a stanza) began at
      // `boundary`; stop it before it can hold more than a chunk past the limit.
      if (fed - boundary > limits.maxStanzaBytes) {
        OverSize({});
        return off;
      }
      const std::size_t n =
          std::min(bytes.size() - off, off == 0 ? std::max(first, kChunkBytes) : kChunkBytes);
      const std::string_view chunk = bytes.substr(off, n);
      const std::uint64_t before = fed;
      work.rescanned += fed - tailStart;
      work.handed += n;
      const XML_Status status = XML_Parse(parser, chunk.data(), static_cast<int>(n), XML_FALSE);
      fed += n;
      if (pendingSkip) return off + BeginPendingSkip(before);
      off += n;
      if (error) return off;
      if (status != XML_STATUS_OK) {
        ExpatFailed();
        return off;
      }
      KeepTail(chunk, before);
    }
    // Where the bytes end, the scanner must know what is under way.
    ResetScannerAtTail();
    if (Refused(scanner.Through(tail).stop)) return off;
    work.scanned += tail.size();
    return off;
  }

  // The bytes expat has not consumed yet (an unfinished token) are kept:
  // they are all a skip has to start from, and they are few.
  void KeepTail(std::string_view chunk, std::uint64_t chunkStart) {
    const XML_Index index = XML_GetCurrentByteIndex(parser);
    const std::uint64_t start = index < 0 ? fed : static_cast<std::uint64_t>(expatBase + index);
    if (start >= chunkStart) {
      tail.assign(chunk.substr(static_cast<std::size_t>(start - chunkStart)));
    } else {
      tail.erase(0, static_cast<std::size_t>(start - tailStart));
      tail.append(chunk);
    }
    tailStart = start;
  }

  // The scanner's state where expat stopped, from what expat reported.
  void ResetScannerAtTail() {
    if (!rootSeen) {
      scanner.Reset(MarkupScanner::State::Text, true, tailStart == 0);
    } else {
      scanner.Reset(inCdata ? MarkupScanner::State::CData : MarkupScanner::State::Text);
    }
  }

  bool Refused(Scan stop) {
    switch (stop) {
      case Scan::Comment:
        Stop(StreamErrc::Restricted, "comments are not allowed");
        return true;
      case Scan::Instruction:
        Stop(StreamErrc::Restricted, "processing instructions are not allowed");
        return true;
      case Scan::Doctype:
        Stop(StreamErrc::Restricted, "document type declarations are not allowed");
        return true;
      case Scan::Malformed:
        Stop(StreamErrc::Malformed, "malformed XML in a skipped stanza");
        return true;
      default:
        return false;
    }
  }

  // The open header or stanza has gone past the size limit at `fed`, with
  // `unfinished` read after it (held back, never given to expat).
  void OverSize(std::string_view unfinished) {
    if (depth == 0) {
      SizeExceeded();
      return;
    }
    const std::string reason =
        "stanza larger than the limit of " + std::to_string(limits.maxStanzaBytes) + " bytes";
    // Skipping starts where expat stopped, in the state its events left.
    ResetScannerAtTail();
    scanner.BeginSkip(depth - 1);
    for (std::string_view part : {std::string_view(tail), unfinished}) {
      const MarkupScanner::Result r = scanner.Skip(part);
      work.scanned += r.used;
      if (Refused(r.stop)) return;
      // Neither part finishes a token, so neither can end the stanza.
      if (r.stop != Scan::End) {
        Stop(StreamErrc::Malformed, "malformed XML: inconsistent markup");
        return;
      }
    }
    if (depth == 1 && scanner.Open() == 0 && scanner.Where() != MarkupScanner::State::StartTag &&
        scanner.Where() != MarkupScanner::State::Quoted) {
      // Not a stanza: text or an end tag between stanzas.
      Stop(StreamErrc::OverLimit, reason);
      return;
    }
    SkippedStanza skipped;
    if (depth > 1) {
      FromTree(skipped);
    } else {
      skipped.name = Cut(scanner.TagName());
    }
    skipped.reason = reason;
    StartSkipping(std::move(skipped));
  }

  // Drops expat and the stanza built so far; the scanner reads on.
  void StartSkipping(SkippedStanza skipped) {
    skippedNow = std::move(skipped);
    skipping = true;
    tree.Clear();
    while (depth > 1) {
      scope.End();
      --depth;
    }
    XML_ParserFree(parser);
    parser = nullptr;
    tail.clear();
  }

  // Reads skipped bytes; returns how many belonged to the skipped stanza.
  std::size_t SkipBytes(std::string_view bytes) {
    const MarkupScanner::Result r = scanner.Skip(bytes);
    work.scanned += r.used;
    work.skipped += r.used;
    fed += r.used;
    if (Refused(r.stop)) return r.used;
    if (r.stop == Scan::Skipped) ResumeAfterSkip();
    return r.used;
  }

  // A limit was met inside expat's callbacks. `chunkStart` is where the
  // chunk expat was given began; returns where the caller's bytes resume.
  std::size_t BeginPendingSkip(std::uint64_t chunkStart) {
    Pending p = std::move(*pendingSkip);
    pendingSkip.reset();
    fed = p.resumeAt;
    const std::size_t used = static_cast<std::size_t>(p.resumeAt - chunkStart);
    StartSkipping(std::move(p.skipped));
    scanner.Reset(MarkupScanner::State::Text);
    scanner.BeginSkip(p.open);
    if (p.open == 0) ResumeAfterSkip();
    return used;
  }

  // The skipped stanza has ended: report it and go on with a fresh expat,
  // inside a stream root of the same name as before.
  void ResumeAfterSkip() {
    events.emplace_back(std::move(skippedNow));
    skippedNow = {};
    betweenStanzas = 0;
    skipping = false;
    resumed = true;
    parser = NewExpat();
    if (parser == nullptr) return;
    const std::string root = "<" + rootName + ">";
    expatBase = static_cast<std::int64_t>(fed) - static_cast<std::int64_t>(root.size());
    resuming = true;
    if (XML_Parse(parser, root.data(), static_cast<int>(root.size()), XML_FALSE) != XML_STATUS_OK && !error) {
      ExpatFailed();
    }
    resuming = false;
    boundary = fed;
    tailStart = fed;
    tail.clear();
    scanner.Reset(MarkupScanner::State::Text);
  }

  void Stop(StreamErrc code, std::string text) {
    if (error) return;
    error = Error(code, std::move(text));
    if (parser != nullptr) XML_StopParser(parser, XML_FALSE);
  }

  void SizeExceeded() {
    Stop(StreamErrc::OverLimit, std::string(depth == 0 ? "stream header" : "stanza") + " larger than the limit of " +
                          std::to_string(limits.maxStanzaBytes) + " bytes");
  }

  std::string Position() const {
    return " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser)) +
           (resumed ? " after the last skipped stanza" : "");
  }

  void ExpatFailed() {
    const XML_Error code = XML_GetErrorCode(parser);
    if (code == XML_ERROR_UNDEFINED_ENTITY) {
      error = Error(StreamErrc::Restricted, "reference to an undefined entity" + Position());
    } else {
      error = Error(StreamErrc::Malformed, std::string("malformed XML: ") + XML_ErrorString(code) + Position());
    }
  }

  std::uint64_t TokenStart() const {
    return static_cast<std::uint64_t>(expatBase + XML_GetCurrentByteIndex(parser));
  }
  // Byte index just past the token being reported.
  std::uint64_t TokenEnd() const {
    return TokenStart() + static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
  }

  static Impl& Self(void* userData) { return *static_cast<Impl*>(userData); }

  // What the skipped stanza's start tag said, from the tree built so far.
  void FromTree(SkippedStanza& skipped) const {
    skipped.name = Cut(tree.RootName());
    if (auto from = tree.RootAttr("from")) skipped.from = Cut(*from);
    if (auto id = tree.RootAttr("id")) skipped.id = Cut(*id);
  }

  // A limit met by the element being started: the stanza is skipped from
  // the end of this start tag, `open` of its elements still open there.
  void SkipFromHere(const XML_Char* name, const XML_Char** atts, std::string reason) {
    Pending p;
    p.resumeAt = TokenEnd();
    p.open = depth;
    if (depth == 1) {
      p.skipped.name = Cut(LocalName(name));
      for (const XML_Char** a = atts; *a != nullptr; a += 2) {
        if (std::string_view(a[0]) == "from") p.skipped.from = Cut(a[1]);
        if (std::string_view(a[0]) == "id") p.skipped.id = Cut(a[1]);
      }
    } else {
      FromTree(p.skipped);
    }
    p.skipped.reason = std::move(reason);
    pendingSkip = std::move(p);
    XML_StopParser(parser, XML_FALSE);
  }

  static void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char** atts) {
    Impl& self = Self(userData);
    if (self.error || self.pendingSkip) return;
    if (self.resuming) return;  // the stand-in root after a skip: the stream's root is open already
    self.betweenStanzas = 0;
    // Namespace declarations count as attributes.
    const auto attributes = static_cast<unsigned>(XML_GetSpecifiedAttributeCount(self.parser) / 2);
    if (attributes > self.limits.maxAttributes) {
      std::string reason =
          "element with more attributes than the limit of " + std::to_string(self.limits.maxAttributes);
      if (self.depth == 0) {
        self.Stop(StreamErrc::OverLimit, std::move(reason));
      } else {
        self.SkipFromHere(name, atts, std::move(reason));
      }
      return;
    }
    if (self.depth > 0) {
      // The stanza is level 1; this element's level is the current depth.
      if (self.depth > self.limits.maxDepth) {
        self.SkipFromHere(name, atts,
                          "elements nested deeper than the limit of " + std::to_string(self.limits.maxDepth));
        return;
      }
      // Deeper down, the checks before each chunk and at the stanza's end
      // bound the size.
      if (self.depth == 1) {
        self.stanzaStart = self.TokenStart();
        if (self.TokenEnd() - self.stanzaStart > self.limits.maxStanzaBytes) {
          self.SkipFromHere(
              name, atts,
              "stanza larger than the limit of " + std::to_string(self.limits.maxStanzaBytes) + " bytes");
          return;
        }
      }
    }
    if (auto refused = self.tree.StartElement(name, atts, self.scope)) {
      self.NotWellFormed(*refused);
      return;
    }
    if (self.depth == 0) {
      self.rootName = name;
      self.rootSeen = true;
      self.OpenStream();
    }
    ++self.depth;
  }

  void NotWellFormed(const std::string& what) { Stop(StreamErrc::Malformed, "malformed XML: " + what + Position()); }

  static void XMLCALL OnEnd(void* userData, const XML_Char* /*name*/) {
    Impl& self = Self(userData);
    if (self.error) return;
    if (self.pendingSkip) {
      // The end of the empty element that met the limit.
      --self.pendingSkip->open;
      return;
    }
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
      SkippedStanza skipped;
      self.FromTree(skipped);
      skipped.reason =
          "stanza larger than the limit of " + std::to_string(self.limits.maxStanzaBytes) + " bytes";
      self.tree.Clear();
      self.events.emplace_back(std::move(skipped));
    } else {
      self.events.emplace_back(self.tree.Take());
    }
    self.boundary = end;
  }

  static void XMLCALL OnCharacters(void* userData, const XML_Char* s, int len) {
    Impl& self = Self(userData);
    if (self.error || self.pendingSkip) return;
    if (self.depth > 1) {
      self.tree.Characters(s, len);
    } else {
      // Between stanzas (whitespace keepalives): nothing is kept, and only
      // so much is taken before the next stanza, so a flood of it cannot
      // keep the reader busy for as long as the peer sends.
      self.boundary = self.TokenEnd();
      self.betweenStanzas += static_cast<std::size_t>(len);
      if (self.betweenStanzas > self.limits.maxBytesBetweenStanzas) {
        self.Stop(StreamErrc::OverLimit, "more than " + std::to_string(self.limits.maxBytesBetweenStanzas) +
                                             " bytes of text between stanzas");
      }
    }
  }

  static void XMLCALL OnCdataStart(void* userData) { Self(userData).inCdata = true; }
  static void XMLCALL OnCdataEnd(void* userData) { Self(userData).inCdata = false; }

  static void XMLCALL OnXmlDecl(void* userData, const XML_Char* /*version*/, const XML_Char* encoding,
                                int /*standalone*/) {
    if (encoding != nullptr && strcasecmp(encoding, "UTF-8") != 0) {
      Self(userData).Stop(StreamErrc::Malformed, std::string("unsupported encoding declared: ") + encoding);
    }
  }

  static void XMLCALL OnDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Self(userData).Stop(StreamErrc::Restricted, "document type declarations are not allowed");
  }
  static void XMLCALL OnEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    Self(userData).Stop(StreamErrc::Restricted, "entity declarations are not allowed");
  }
  static void XMLCALL OnUnparsedEntityDecl(void* userData, const XML_Char*, const XML_Char*, const XML_Char*,
                                           const XML_Char*, const XML_Char*) {
    Self(userData).Stop(StreamErrc::Restricted, "unparsed entity declarations are not allowed");
  }
  static void XMLCALL OnNotationDecl(void* userData, const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
    Self(userData).Stop(StreamErrc::Restricted, "notation declarations are not allowed");
  }
  static void XMLCALL OnProcessingInstruction(void* userData, const XML_Char*, const XML_Char*) {
    Self(userData).Stop(StreamErrc::Restricted, "processing instructions are not allowed");
  }
  static void XMLCALL OnComment(void* userData, const XML_Char*) {
    Self(userData).Stop(StreamErrc::Restricted, "comments are not allowed");
  }
  static void XMLCALL OnSkippedEntity(void* userData, const XML_Char*, int) {
    Self(userData).Stop(StreamErrc::Restricted, "reference to an undefined entity");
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

  // A skip decided inside a callback, begun once expat has returned.
  struct Pending {
    std::uint64_t resumeAt = 0;  // just past the start tag that met the limit
    std::uint64_t open = 0;      // elements of the stanza open there
    SkippedStanza skipped;
  };

  ParserLimits limits;
  XML_Parser parser = nullptr;  // none while skipping
  std::optional<Error> error;   // once set, the parser is finished
  // Events not taken yet: those from `nextEvent` on. The list is emptied
  // once all are taken, so its storage serves every read.
  std::vector<StreamEvent> events;
  std::size_t nextEvent = 0;
  // The storage of a few reads' events is kept; a burst of tiny stanzas
  // gives its storage back.
  static constexpr std::size_t kKeptEvents = 64;
  void ClearEvents() {
    if (events.capacity() > kKeptEvents) {
      events = {};
    } else {
      events.clear();
    }
    nextEvent = 0;
  }
  TreeBuilder tree;
  unsigned depth = 0;  // open elements, the stream root counting 1
  NamespaceScope scope;
  MarkupScanner scanner;          // the markup state where the bytes read so far end
  std::string held;               // read but not handed to expat: they do not end the token under way
  std::string tail;               // handed to expat but not consumed by it yet (an unfinished token)
  std::uint64_t tailStart = 0;    // where `tail` begins
  std::uint64_t fed = 0;          // bytes handed to expat or skipped so far
  std::int64_t expatBase = 0;     // the stream offset of the current expat's first byte
  std::uint64_t boundary = 0;     // where the header or stanza being read began, at the latest
  std::uint64_t stanzaStart = 0;  // byte index of the open stanza's start tag
  std::string rootName;           // the stream root's name as written ("stream:stream")
  bool rootSeen = false;
  bool inCdata = false;
  bool skipping = false;
  bool resuming = false;  // the stand-in root is being read
  bool resumed = false;   // a skip has happened: expat's positions count from its end
  std::size_t betweenStanzas = 0;  // character data at stanza level since the last stanza began
  std::optional<Pending> pendingSkip;
  SkippedStanza skippedNow;  // the stanza being skipped
  ParserWork work;
};

StreamParser::StreamParser(ParserLimits limits) : impl_(std::make_unique<Impl>(limits)) {}
StreamParser::~StreamParser() = default;

Result<void> StreamParser::Feed(std::string_view bytes) {
  if (impl_->error) return Fail(*impl_->error);
  return impl_->Feed(bytes);
}

std::optional<StreamEvent> StreamParser::Next() {
  auto& events = impl_->events;
  if (impl_->nextEvent == events.size()) return std::nullopt;
  StreamEvent event = std::move(events[impl_->nextEvent++]);
  if (impl_->nextEvent == events.size()) impl_->ClearEvents();
  return event;
}

const ParserWork& StreamParser::Work() const { return impl_->work; }

}  // namespace xmpp::xml
