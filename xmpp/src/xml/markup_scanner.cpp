/*
 * Runs a state machine over stream bytes that may be cut at any point: what it needs to resume is
 * kept in members between calls. One loop serves the three modes, which differ in when they stop
 * and in whether they count elements. Each state consumes as many bytes as it can, then hands over
 * to the next. The count of used bytes tells the caller where the rest of its input begins.
 */
#include "xml/markup_scanner.h"

#include <cstring>

namespace xmpp::xml {

namespace {

constexpr std::string_view kCdataOpen = "[CDATA[";

bool EndsName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

const char* Find(const char* p, const char* end, char c) {
  return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

}  // namespace

MarkupScanner::Result MarkupScanner::Run(std::string_view bytes, Mode mode) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const auto stop = [&](Stop why) { return Result{why, static_cast<std::size_t>(p - bytes.data())}; };
  while (p < end) {
    // Tested before each step, so a scan ends right after the byte that completed the token and
    // leaves the following bytes unread.
    if (mode == Mode::ToToken && !InToken()) return stop(Stop::TokenEnded);
    switch (state_) {
      case State::Text: {
        // References matter only where bytes may be held back; a skip
        // looks for tags alone.
        const char* q = p;
        if (mode == Mode::Skip) {
          q = Find(p, end, '<');
        } else {
          while (q < end && *q != '<' && *q != '&') ++q;
          if (q == end) q = nullptr;
        }
        // The rest is plain text. Having read it, the scanner is past the only place where an XML
        // declaration is accepted.
        if (q == nullptr) {
          atStart_ = false;
          p = end;
          break;
        }
        if (q != p) atStart_ = false;
        state_ = *q == '<' ? State::Open : State::Ref;
        p = q + 1;
        break;
      }
      case State::Ref: {
        const char* q = Find(p, end, ';');
        p = q == nullptr ? end : q + 1;
        if (q != nullptr) state_ = State::Text;
        break;
      }
      case State::Open: {
        const char c = *p++;
        const bool first = atStart_;
        atStart_ = false;
        if (c == '/') {
          state_ = State::EndTag;
        } else if (c == '!') {
          state_ = State::Bang;
          matched_ = 0;
        } else if (c == '?') {
          if (!first) return stop(Stop::Instruction);
          state_ = State::XmlDecl;
        } else {
          // The first start tag ends the prolog, and with it the recognition of a document type
          // declaration.
          state_ = State::StartTag;
          prolog_ = false;
          if (c == ':') {
            name_.clear();
          } else {
            name_.assign(1, c);
          }
          inName_ = true;
          prev_ = c;
        }
        break;
      }
      case State::StartTag: {
        while (p < end) {
          const char c = *p++;
          if (inName_) {
            if (EndsName(c)) {
              inName_ = false;
            } else if (c == ':') {
              // For "a:body" the name collected so far is dropped at the colon, leaving "body".
              name_.clear();  // a prefix: the local name starts after it
            } else if (name_.size() < kNameBytes) {
              name_.push_back(c);
            }
          }
          // Quoted values get their own state so that a '>' inside one does not end the tag.
          if (c == '"' || c == '\'') {
            quote_ = c;
            state_ = State::Quoted;
            break;
          }
          if (c == '>') {
            state_ = State::Text;
            if (mode == Mode::Skip) {
              // A slash just before '>' marks an empty element, which leaves the count alone. If
              // the count was already 0, that element was the whole stanza and the skip is
              // complete.
              if (prev_ != '/') ++open_;
              if (open_ == 0) return stop(Stop::Skipped);
            }
            break;
          }
          if (c == '<' && mode == Mode::Skip) return stop(Stop::Malformed);
          prev_ = c;
        }
        break;
      }
      case State::Quoted: {
        const char* q = Find(p, end, quote_);
        p = q == nullptr ? end : q + 1;
        if (q != nullptr) {
          state_ = State::StartTag;
          // The quote counts as the previous byte, so a value ending in a slash does not make the
          // tag look empty.
          prev_ = quote_;
        }
        break;
      }
      case State::EndTag: {
        const char* q = Find(p, end, '>');
        p = q == nullptr ? end : q + 1;
        if (q == nullptr) break;
        state_ = State::Text;
        if (mode == Mode::Skip) {
          // An end tag with nothing open has no start tag to match; stopping here also keeps the
          // unsigned count from wrapping below zero.
          if (open_ == 0) return stop(Stop::Malformed);
          if (--open_ == 0) return stop(Stop::Skipped);
        }
        break;
      }
      case State::Bang: {
        const char c = *p++;
        if (matched_ == 0 && c == '-') return stop(Stop::Comment);
        if (matched_ == 0 && c == 'D' && prolog_) return stop(Stop::Doctype);
        // matched_ returns to 0 once the whole opening is matched, so this index stays in range.
        if (c == kCdataOpen[matched_]) {
          if (++matched_ == kCdataOpen.size()) {
            state_ = State::CData;
            matched_ = 0;
          }
          break;
        }
        if (mode == Mode::Skip) return stop(Stop::Malformed);
        state_ = State::Opaque;
        break;
      }
      case State::CData: {
        if (matched_ == 0) {
          const char* q = Find(p, end, ']');
          p = q == nullptr ? end : q + 1;
          if (q != nullptr) matched_ = 1;
          break;
        }
        const char c = *p++;
        if (c == ']') {
          // Stays at 2 for further brackets, so "]]]>" ends the section as "]]>" does.
          matched_ = 2;
        } else if (c == '>' && matched_ == 2) {
          state_ = State::Text;
          matched_ = 0;
        } else {
          matched_ = 0;
        }
        break;
      }
      case State::XmlDecl: {
        const char* q = Find(p, end, '>');
        p = q == nullptr ? end : q + 1;
        if (q != nullptr) state_ = State::Text;
        break;
      }
      case State::Opaque:
        // No byte leads out of this state; it lasts until Reset.
        p = end;
        break;
    }
  }
  // The loop exits before testing a token that ended on the very last byte, so that case is
  // reported here instead of as End.
  if (mode == Mode::ToToken && !InToken()) return stop(Stop::TokenEnded);
  return stop(Stop::End);
}

}  // namespace xmpp::xml
