#pragma once
// Follows the markup of stream bytes just far enough to know where a token
// ends: tags and their quoted values, references, CDATA sections, and the
// constructs that are refused anyway (comments, processing instructions,
// document type declarations). The stream parser uses it on the few bytes
// expat has not consumed yet, to hold back reads that cannot finish a token
// (expat would scan the unfinished token again on every read), and to skip a
// stanza over a limit: it counts the depth of the skipped elements without
// keeping them, so skipping costs constant memory. It checks no more than it
// needs for that: names, attributes and references of skipped markup are not
// looked at. Owned by one StreamParser, so by the thread that feeds it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xmpp::xml {

class MarkupScanner {
 public:
  enum class State : std::uint8_t {
    Text,      // character data, whitespace between tokens, or the prolog
    Ref,       // in an entity or character reference, after '&'
    Open,      // after '<'
    StartTag,  // in a start tag, outside quoted values
    Quoted,    // in a quoted attribute value
    EndTag,    // in an end tag
    Bang,      // after "<!", matching "[CDATA["
    CData,     // in a CDATA section
    XmlDecl,   // in the XML declaration
    Opaque,    // markup this scanner does not follow; expat judges it
  };

  // What stopped a scan.
  enum class Stop : std::uint8_t {
    End,         // every byte was scanned
    TokenEnded,  // a token under way ended (Scan with kToToken)
    Skipped,     // the skipped element closed (Skip)
    Comment,     // refused markup began
    Instruction,
    Doctype,
    Malformed,  // markup that cannot be well formed inside a skipped stanza
  };
  struct Result {
    Stop stop;
    std::size_t used;  // bytes consumed, up to and including the one that stopped the scan
  };

  // Starts at a token boundary: in the prolog (before the stream root, where
  // a document type declaration may be tried), at its very start when
  // nothing has been read yet (where the XML declaration may stand), or
  // after the root's start tag in `state` (Text or CData).
  void Reset(State state, bool prolog = false, bool atStart = false) {
    state_ = state;
    prolog_ = prolog;
    atStart_ = atStart;
    inName_ = false;
    prev_ = 0;
    matched_ = 0;
  }

  // Scans until a token under way ends (or a refused construct begins), or
  // to the end of `bytes`. A scan that begins at a token boundary inside
  // text ends at once: text needs no holding back.
  Result ToTokenEnd(std::string_view bytes) { return Run(bytes, Mode::ToToken); }
  // Scans all of `bytes`, stopping only at refused markup.
  Result Through(std::string_view bytes) { return Run(bytes, Mode::Through); }
  // Skips markup, counting open elements from `open` given to BeginSkip,
  // until the element count drops to zero at the end of a tag.
  Result Skip(std::string_view bytes) { return Run(bytes, Mode::Skip); }

  // Starts skipping with `open` elements of the stanza open, from the
  // current state.
  void BeginSkip(std::uint64_t open) { open_ = open; }
  std::uint64_t Open() const { return open_; }

  // True while a token is under way that expat would scan again from its
  // start on the next read.
  bool InToken() const {
    switch (state_) {
      case State::Ref:
      case State::Open:
      case State::StartTag:
      case State::Quoted:
      case State::EndTag:
      case State::Bang:
      case State::XmlDecl:
        return true;
      default:
        return false;
    }
  }
  State Where() const { return state_; }
  // The local name (after any prefix) of the last start tag begun, cut to
  // 256 bytes, as much as a skipped stanza's report keeps of a name.
  std::string_view TagName() const { return name_; }

 private:
  enum class Mode : std::uint8_t { ToToken, Through, Skip };
  static constexpr std::size_t kNameBytes = 256;

  Result Run(std::string_view bytes, Mode mode);

  State state_ = State::Text;
  bool prolog_ = true;
  bool atStart_ = true;
  bool inName_ = false;       // the start tag's name is being read
  char quote_ = 0;            // the quote that closes the value being read
  char prev_ = 0;             // the byte before, in a start tag or CDATA section
  std::uint8_t matched_ = 0;  // bytes of "[CDATA[" matched, or of "]]" seen
  std::uint64_t open_ = 0;    // open elements of the skipped stanza
  std::string name_;
};

}  // namespace xmpp::xml
