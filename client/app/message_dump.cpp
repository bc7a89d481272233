/*
 * Renders a message record as text by appending its parts in a fixed order, separated by spaces.
 * Optional parts go through one helper that writes either <nil> or "&" and the value, so an absent
 * part still fills its position. Strings are copied in unescaped; the dm handler passes the result
 * through Printable before printing it.
 */
#include "app/message_dump.h"

namespace zell {
namespace {

std::string Name(const sdk::QName& n) { return "{" + n.Space + " " + n.Local + "}"; }

// `show` runs only on a present value, so the lambdas given here need no null test of their own.
template <class T, class F>
std::string Opt(const sdk::Shared<T>& p, F&& show) {
  return p ? "&" + show(*p) : std::string("<nil>");
}

std::string Text(const sdk::Shared<std::string>& p) {
  return Opt(p, [](const std::string& s) { return s; });
}

std::string Named(const sdk::Shared<sdk::DeliveryReceiptRequest>& p) {
  return Opt(p, [](const auto& r) { return "{" + Name(r.XMLName) + "}"; });
}

// A marker with Space "a" and Local "b" gives &{{a b}}; the inner braces come from Name.
template <class T>
std::string Marker(const sdk::Shared<T>& p) {
  return Opt(p, [](const T& r) { return "{" + Name(r.XMLName) + "}"; });
}

}  // namespace

std::string DumpMessage(const sdk::XMPPChatMessage& m) {
  std::string out = "{{" + Name(m.XMLName) + " " + m.ID + " " + m.To.String() + " " + m.From.String() + " " + m.Lang +
                    " " + m.Type + "} {";
  out += Text(m.Body) + " ";
  out += Opt(m.OriginID, [](const sdk::OriginID& o) { return "{" + Name(o.XMLName) + " " + o.ID + "}"; }) + " ";
  out += Opt(m.StanzaID,
             [](const sdk::StanzaID& s) { return "{" + Name(s.XMLName) + " " + s.ID + " " + s.By.String() + "}"; }) +
         " ";
  out += Opt(m.Reply, [](const sdk::Reply& r) { return "{" + Name(r.XMLName) + " " + r.ID + " " + r.To + "}"; }) + " ";
  out += "[";
  // A missing list and an empty one both read [].
  if (m.Fallback) {
    bool first = true;
    for (const auto& f : *m.Fallback) {
      if (!first) out += " ";
      first = false;
      // With For "x", Start 0 and End 5, the entry ends in x {0 5}}.
      out += "{" + Name(f.XMLName) + " " + f.For + " {" + std::to_string(f.Body.Start) + " " +
             std::to_string(f.Body.End) + "}}";
    }
  }
  out += "] ";
  out += Named(m.Request) + " " + Marker(m.Markable) + " " + Marker(m.GoneChatState) + " " +
         Marker(m.ActiveChatState) + " " + Marker(m.InactiveChatState) + " " + Marker(m.ComposingChatState) + " " +
         Marker(m.PausedChatState) + " [";
  if (m.Unknown) {
    bool first = true;
    for (const auto& u : *m.Unknown) {
      if (!first) out += " ";
      first = false;
      out += "{" + Name(u.XMLName) + " " + u.Content + " [";
      for (std::size_t i = 0; i < u.Attrs.size(); ++i) {
        if (i) out += " ";
        out += "{{" + u.Attrs[i].Space + " " + u.Attrs[i].Local + "} " + u.Attrs[i].Value + "}";
      }
      out += "]}";
    }
  }
  // The last two braces close the second group and the one around both groups.
  out += "] " + std::string(m.FallbacksParsed ? "true" : "false") + " " + Text(m.CleanedBody) + " " +
         Text(m.ReplyFallbackText) + "}}";
  return out;
}

}  // namespace zell
