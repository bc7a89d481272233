/*
 * Flattens a message record into one line by testing each field in a fixed order and joining what
 * is present through Add. Tests compare these strings whole, so a change of order or punctuation
 * changes their expected text.
 */
#include "support/describe.h"

namespace sdk::test {
namespace {

void Add(std::string& out, std::string_view part) {
  if (!out.empty()) out += "; ";
  out += part;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string Describe(const ChatMessageBody& b) {
  std::string out;
  // Presence is tested, not content: an empty body still prints as body="", unlike a missing one.
  if (b.Body) Add(out, "body=" + Quoted(*b.Body));
  if (b.OriginID) Add(out, "origin-id=" + b.OriginID->ID);
  if (b.StanzaID) Add(out, "stanza-id=" + b.StanzaID->ID + " by " + b.StanzaID->By.String());
  if (b.Reply) Add(out, "reply=" + b.Reply->ID + " to " + b.Reply->To);
  if (b.Fallback) {
    std::string list;
    for (const auto& f : *b.Fallback) {
      if (!list.empty()) list += ", ";
      list += f.For + " " + std::to_string(f.Body.Start) + "-" + std::to_string(f.Body.End);
    }
    Add(out, "fallback=[" + list + "]");
  }
  if (b.Request) Add(out, "request");
  if (b.Markable) Add(out, "markable");
  if (b.GoneChatState) Add(out, "gone");
  if (b.ActiveChatState) Add(out, "active");
  if (b.InactiveChatState) Add(out, "inactive");
  if (b.ComposingChatState) Add(out, "composing");
  if (b.PausedChatState) Add(out, "paused");
  if (b.Unknown) {
    for (const auto& u : *b.Unknown) {
      // An element foo in urn:x with attribute a=1, attribute b=2 in urn:y and text hi gives
      // unknown={urn:x}foo[a=1 {urn:y}b=2]"hi".
      std::string e = "unknown={" + u.XMLName.Space + "}" + u.XMLName.Local + "[";
      for (std::size_t i = 0; i < u.Attrs.size(); ++i) {
        if (i > 0) e += " ";
        if (!u.Attrs[i].Space.empty()) e += "{" + u.Attrs[i].Space + "}";
        e += u.Attrs[i].Local + "=" + u.Attrs[i].Value;
      }
      e += "]";
      if (!u.Content.empty()) e += Quoted(u.Content);
      Add(out, e);
    }
  }
  // From here on come the results of fallback parsing, kept after the fields above.
  if (b.FallbacksParsed) Add(out, "parsed");
  if (b.CleanedBody) Add(out, "cleaned=" + Quoted(*b.CleanedBody));
  if (b.ReplyFallbackText) Add(out, "quote=" + Quoted(*b.ReplyFallbackText));
  return out;
}

}  // namespace sdk::test
