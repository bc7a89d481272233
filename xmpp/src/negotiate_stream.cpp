/*
 * Runs the XML stream during negotiation, turning transport bytes into parser events and those
 * into first-level elements. Open creates the parser, sends our header, checks the server's and
 * returns its features through ParseFeatures; NextElement then delivers one element per call. Open
 * has to come before any read, since NextEvent uses the parser it creates. Along the way, flags
 * record whether our header went out, the transport failed or the server ended the stream, and
 * Abandon chooses its last words from them.
 */
#include "negotiate_stream.h"

#include <array>
#include <charconv>

#include "session_stream.h"
#include "xmpp/stanza.h"

namespace xmpp::detail {
namespace {

// "1.0" or later; RFC 6120 section 4.7.5.
bool SpeaksXmpp1(std::string_view version) {
  // Takes the digits before the dot: "1.0" gives 1 and passes, "0.9" gives 0 and fails. "1x.0"
  // fails because parsing stops before the end of the head, and an empty version or an overflowing
  // number fails through ec.
  int major = 0;
  auto dot = version.find('.');
  auto head = version.substr(0, dot);
  auto [p, ec] = std::from_chars(head.data(), head.data() + head.size(), major);
  return ec == std::errc() && p == head.data() + head.size() && !head.empty() && major >= 1;
}

}  // namespace

// Matches features by name and namespace together and ignores those it does not know, so a server
// may offer extensions freely.
StreamFeatures ParseFeatures(xml::ElementView features) {
  StreamFeatures out;
  for (const auto& f : features.Children()) {
    if (f.Name() == "starttls" && f.Namespace() == kTlsNs) {
      out.starttls = true;
    } else if (f.Name() == "mechanisms" && f.Namespace() == kSaslNs) {
      for (const auto& m : f.Children()) {
        if (m.Name() == "mechanism") out.mechanisms.push_back(m.Text());
      }
    } else if (f.Name() == "sasl-channel-binding" && f.Namespace() == kSaslChannelBindingNs) {
      // The list is created before its entries are read, so a feature naming no usable type gives
      // an empty list, distinct from no feature at all.
      auto& types = out.channelBindings.emplace();
      for (const auto& cb : f.Children()) {
        if (cb.Name() != "channel-binding") continue;
        if (auto type = cb.Attr("type")) types.emplace_back(*type);
      }
    } else if (f.Name() == "bind" && f.Namespace() == kBindNs) {
      out.bind = true;
    } else if (f.Name() == "session" && f.Namespace() == kSessionNs) {
      out.sessionRequired = !f.Child("optional").has_value();
    }
  }
  return out;
}

NegotiationStream::NegotiationStream(Transport& transport, xml::ParserLimits limits)
    : transport_(transport), limits_(limits) {}

// With headerSent_ cleared, Abandon sends nothing until a new header is out. The parser is gone
// too, so Open must be the next call that reads.
void NegotiationStream::Restart() {
  parser_.reset();
  headerSent_ = false;
}

asio::awaitable<Result<void>> NegotiationStream::Write(std::string_view bytes) {
  auto written = co_await transport_.Write(bytes);
  if (!written) {
    // Remembered so that Abandon does not write to a broken transport again.
    transportFailed_ = true;
    co_return std::unexpected(Error::Wrap("write failed: ", written.error()));
  }
  co_return Result<void>{};
}

asio::awaitable<Result<xml::StreamEvent>> NegotiationStream::NextEvent() {
  std::array<char, 8192> buffer;
  for (;;) {
    // Events already parsed go first. One read may bring the header and the features together, and
    // reading again before handing out both could wait for bytes the server has no reason to send.
    if (auto event = parser_->Next()) co_return std::move(*event);
    auto read = co_await transport_.ReadSome(buffer);
    if (!read) {
      transportFailed_ = true;
      co_return std::unexpected(Error::Wrap("connection lost during negotiation: ", read.error()));
    }
    if (auto fed = parser_->Feed(std::string_view(buffer.data(), *read)); !fed) {
      // Bad XML does not set transportFailed_, so Abandon can still tell the server about it.
      co_return std::unexpected(fed.error());
    }
  }
}

asio::awaitable<Result<StreamFeatures>> NegotiationStream::Open(const Jid& from, std::string_view lang) {
  // Each stream is a new XML document and needs a fresh parser. The old id is cleared so that a
  // failed Open does not leave it behind.
  parser_ = std::make_unique<xml::StreamParser>(limits_);
  streamId_.clear();
  if (auto w = co_await Write(StreamHeader(from, lang)); !w) co_return std::unexpected(w.error());
  // Set before the answer is examined: even if the server's header is rejected, our own stream is
  // open and Abandon has to close it.
  headerSent_ = true;
  auto event = co_await NextEvent();
  if (!event) co_return std::unexpected(event.error());
  auto* open = std::get_if<xml::StreamOpen>(&*event);
  if (open == nullptr || open->name != "stream" || open->ns != kStreamsNs) {
    co_return std::unexpected(Error(StreamErrc::Protocol, "the server did not open an XMPP stream"));
  }
  if (open->defaultNs != kClientNs) {
    co_return std::unexpected(Error(StreamErrc::Protocol, "the server's stream is not a client stream (jabber:client)"));
  }
  if (!SpeaksXmpp1(open->Attr("version").value_or(""))) {
    co_return std::unexpected(Error(StreamErrc::Protocol, "the server does not offer an XMPP 1.0 stream"));
  }
  streamId_ = open->Attr("id").value_or("");
  auto features = co_await NextElement();
  if (!features) co_return std::unexpected(features.error());
  auto root = features->Root();
  if (root.Name() != "features" || root.Namespace() != kStreamsNs) {
    co_return std::unexpected(Error(StreamErrc::Protocol, "expected stream features, got <" + std::string(root.Name()) + "/>"));
  }
  co_return ParseFeatures(root);
}

asio::awaitable<Result<xml::Stanza>> NegotiationStream::NextElement() {
  auto event = co_await NextEvent();
  if (!event) co_return std::unexpected(event.error());
  if (std::holds_alternative<xml::StreamClose>(*event)) {
    peerEnded_ = true;
    co_return std::unexpected(Error(StreamErrc::Protocol, "the server closed the stream"));
  }
  if (std::holds_alternative<xml::StreamOpen>(*event)) {
    co_return std::unexpected(Error(StreamErrc::Protocol, "unexpected second stream header"));
  }
  // Negotiation cannot go on without the element it waits for.
  if (const auto* skipped = std::get_if<xml::SkippedStanza>(&*event)) {
    co_return std::unexpected(Error(StreamErrc::OverLimit, "the server sent an element over a limit: " + skipped->reason));
  }
  auto& stanza = std::get<xml::Stanza>(*event);
  if (IsStreamError(stanza.Root())) {
    // The server has already ended the stream with its error, so Abandon replies with just the
    // closing tag.
    peerEnded_ = true;
    co_return std::unexpected(StreamErrorFromElement(stanza.Root()));
  }
  co_return std::move(stanza);
}

// Write results are dropped because negotiation has failed already and `why` remains the error
// that matters.
asio::awaitable<void> NegotiationStream::Abandon(const Error& why) {
  if (!headerSent_ || transportFailed_) co_return;
  if (auto condition = StreamConditionForParseError(why); condition && !peerEnded_) {
    (void)co_await Write(StreamErrorAndClose(*condition));
  } else {
    (void)co_await Write(kStreamClose);
  }
}

}  // namespace xmpp::detail
