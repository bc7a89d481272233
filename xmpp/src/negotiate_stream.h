#pragma once
// The stream as seen during negotiation: our header out, the server's
// header and features in, then one first-level element at a time. A new
// stream (after STARTTLS or SASL) starts with Restart. Owner thread only.
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/namespaces.h"
#include "xmpp/transport.h"
#include "xmpp/xml/element.h"
#include "xmpp/xml/parser.h"

namespace xmpp::detail {

// What the server offers in <stream:features/>.
struct StreamFeatures {
  bool starttls = false;
  std::vector<std::string> mechanisms;
  // Channel-binding types the server names (XEP-0440), when it names any.
  std::optional<std::vector<std::string>> channelBindings;
  bool bind = false;
  // Legacy session establishment offered without <optional/>.
  bool sessionRequired = false;
};

StreamFeatures ParseFeatures(xml::ElementView features);

class NegotiationStream {
 public:
  NegotiationStream(Transport& transport, xml::ParserLimits limits);

  // Sends our stream header and reads the server's header and features.
  asio::awaitable<Result<StreamFeatures>> Open(const Jid& from, std::string_view lang);
  // The next first-level element. A stream error, the end of the stream or
  // a second header is an error.
  asio::awaitable<Result<xml::Stanza>> NextElement();
  asio::awaitable<Result<void>> Write(std::string_view bytes);
  // Forgets the current stream; the next Open starts a new one.
  void Restart();

  // Ends the stream after a failed negotiation, as far as the stream still
  // allows: a stream error for bad XML, otherwise the closing tag.
  asio::awaitable<void> Abandon(const Error& why);

  const std::string& StreamId() const { return streamId_; }
  // The parser of the current stream, for the session to go on with.
  std::unique_ptr<xml::StreamParser> TakeParser() { return std::move(parser_); }

 private:
  asio::awaitable<Result<xml::StreamEvent>> NextEvent();

  Transport& transport_;
  xml::ParserLimits limits_;
  std::unique_ptr<xml::StreamParser> parser_;
  std::string streamId_;
  bool headerSent_ = false;
  bool transportFailed_ = false;     // no more bytes can go out
  bool peerEnded_ = false;           // the server sent a stream error or closed
};

}  // namespace xmpp::detail
