/*
 * Builds the text that opens a client stream and the text that ends it with an error, and turns a
 * received stream error into an Error value. The error text uses the stream prefix that the header
 * declares, so it must follow a header on the same stream.
 */
#include "session_stream.h"

#include "xmpp/printable.h"
#include "xmpp/stanza.h"
#include "cut_text.h"
#include "session_writer.h"
#include "xmpp/xml/writer.h"

namespace xmpp::detail {

std::string StreamHeader(const Jid& from, std::string_view lang) {
  std::string out = "<?xml version='1.0'?><stream:stream xmlns='";
  out += kClientNs;
  out += "' xmlns:stream='";
  out += kStreamsNs;
  out += "' version='1.0' xml:lang='";
  AppendSingleQuotedValue(out, lang);
  out += "' from='";
  AppendSingleQuotedValue(out, from.Bare().String());
  out += "' to='";
  AppendSingleQuotedValue(out, from.Domain());
  out += "'>";
  return out;
}

// The condition becomes an element name and is appended without escaping, so pass a plain name
// such as not-well-formed.
std::string StreamErrorAndClose(std::string_view condition) {
  std::string out = "<stream:error><";
  out += condition;
  out += " xmlns='";
  out += kStreamErrorsNs;
  out += "'/></stream:error>";
  out += kStreamClose;
  return out;
}

std::optional<std::string_view> StreamConditionForParseError(const Error& e) {
  if (e.code() == Errc::Xml) return "not-well-formed";
  if (e.code() == Errc::XmlRestricted) return "restricted-xml";
  if (e.code() == Errc::Limit) return "policy-violation";
  return std::nullopt;
}

bool IsStreamError(xml::ElementView element) {
  return element.Name() == "error" && element.Namespace() == kStreamsNs;
}

// The first child in the stream errors namespace that is not a text element names the condition;
// children in other namespaces are passed over.
Error StreamErrorFromElement(xml::ElementView element) {
  std::string condition;
  std::string text;
  for (const auto& child : element.Children()) {
    if (child.Namespace() != kStreamErrorsNs) continue;
    if (child.Name() == "text") {
      text = child.Text();
    } else if (condition.empty()) {
      condition = child.Name();
    }
  }
  if (condition.empty()) condition = "undefined-condition";
  std::string msg = "stream error: " + condition;
  // The server's text goes into our error text, which the user is shown
  // and which may be printed: keep it short and on one line.
  constexpr std::size_t kMaxTextCharacters = 300;
  // Condition conflict with the text Replaced gives "stream error: conflict (Replaced)".
  if (!text.empty()) msg += " (" + Printable(CutToCharacters(text, kMaxTextCharacters)) + ")";
  return Error(StreamErrc::StreamError, std::move(msg));
}

}  // namespace xmpp::detail
