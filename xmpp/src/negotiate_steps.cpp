/*
 * Carries out the negotiation steps outside SASL as single request-and-answer exchanges over a
 * NegotiationStream. Each step writes one element, waits for its answer and returns an error at
 * the first failure. The two IQ steps draw an id from the caller's source and share
 * AwaitIqResponse to find the answer carrying it. StartTls takes the very next element as its
 * answer, then hands over to the transport. CheckBoundAccount does no I/O and only compares two
 * addresses.
 */
#include "negotiate_steps.h"

#include "xmpp/printable.h"
#include "xmpp/stanza.h"
#include "session_writer.h"
#include "xmpp/xml/writer.h"

namespace xmpp::detail {
namespace {

// Waits for the IQ answering `id`. Nothing else is due before binding is
// done; anything else that arrives is passed over.
asio::awaitable<Result<xml::Stanza>> AwaitIqResponse(NegotiationStream& stream, const std::string& id) {
  // Bounds a server that keeps sending other things; the negotiation
  // deadline bounds one that sends nothing.
  constexpr int kMaxSkipped = 64;
  // With kMaxSkipped at 64 the loop reads up to 65 elements, so an answer that follows 64 others
  // is still found.
  for (int skipped = 0; skipped <= kMaxSkipped; ++skipped) {
    auto element = co_await stream.NextElement();
    if (!element) co_return std::unexpected(element.error());
    auto root = element->Root();
    if (root.Name() != "iq" || root.Namespace() != kClientNs || root.Attr("id") != id) continue;
    auto type = root.Attr("type").value_or("");
    // A get or set with our id is a request, not an answer, and counts as skipped.
    if (type == "result" || type == "error") co_return std::move(*element);
  }
  co_return std::unexpected(Error(StreamErrc::Protocol, "no answer to iq " + id + " among the server's stanzas"));
}

std::string DescribeIqError(xml::ElementView iq) {
  if (auto e = ReadStanzaError(iq)) return e->Describe();
  return "error without a condition";
}

}  // namespace

asio::awaitable<Result<void>> StartTls(NegotiationStream& stream, Transport& transport, const TlsSettings& settings) {
  std::string request = "<starttls xmlns='";
  request += kTlsNs;
  request += "'/>";
  if (auto w = co_await stream.Write(request); !w) co_return std::unexpected(w.error());
  auto answer = co_await stream.NextElement();
  if (!answer) co_return std::unexpected(answer.error());
  auto root = answer->Root();
  // Stream errors never reach this check, because NextElement has already turned them into errors.
  if (root.Namespace() != kTlsNs || (root.Name() != "proceed" && root.Name() != "failure")) {
    co_return std::unexpected(Error(StreamErrc::Protocol, "starttls: unexpected <" + std::string(root.Name()) + "/>"));
  }
  if (root.Name() == "failure") co_return std::unexpected(Error(DialErrc::TlsRefused, "starttls: the server refused TLS"));
  // The handshake may start only once <proceed/> has been read, since the server's next bytes
  // belong to TLS. The stream keeps its old parser; the caller has to open a new stream on the
  // upgraded transport.
  auto upgraded = co_await transport.StartTls(settings);
  if (!upgraded) co_return std::unexpected(Error::Wrap("starttls: ", upgraded.error(), DialErrc::Tls));
  co_return Result<void>{};
}

asio::awaitable<Result<Jid>> BindResource(NegotiationStream& stream, const std::string& resource,
                                          const StanzaIdSource& ids) {
  // Kept in a local because the same id goes into the request and is then matched against the
  // answer.
  const std::string id = ids();
  std::string request = "<iq type='set' id='" + id + "'><bind xmlns='";
  request += kBindNs;
  if (resource.empty()) {
    request += "'/></iq>";
  } else {
    request += "'><resource>";
    // The resource is free text, so a "<" or "&" in it has to be escaped to keep the request
    // well-formed.
    xml::AppendEscapedText(request, resource);
    request += "</resource></bind></iq>";
  }
  if (auto w = co_await stream.Write(request); !w) co_return std::unexpected(w.error());
  auto answer = co_await AwaitIqResponse(stream, id);
  if (!answer) co_return std::unexpected(answer.error());
  auto root = answer->Root();
  if (root.Attr("type") == "error") co_return std::unexpected(Error(StreamErrc::BindFailed, "bind: " + DescribeIqError(root)));
  auto bind = root.Child("bind", kBindNs);
  // A missing <bind/> and a missing <jid/> both leave this empty, so one check covers both.
  auto jid = bind ? bind->Child("jid", kBindNs) : std::nullopt;
  if (!jid) co_return std::unexpected(Error(StreamErrc::BindFailed, "bind: the server's answer names no address"));
  auto bound = Jid::Parse(jid->Text());
  if (!bound) co_return std::unexpected(Error::Wrap("bind: the server bound an invalid address: ", bound.error(), StreamErrc::BindFailed));
  if (bound->Resource().empty()) co_return std::unexpected(Error(StreamErrc::BindFailed, "bind: the server bound no resource"));
  co_return std::move(*bound);
}

Result<void> CheckBoundAccount(const Jid& account, const Jid& bound) {
  if (bound.BareString() == account.BareString()) return {};
  return Fail(StreamErrc::BindFailed, "bind: the server bound " + Quoted(bound.String()) + ", which is not the account " +
                                          account.BareString());
}

asio::awaitable<Result<void>> EstablishSession(NegotiationStream& stream, const Jid& domain,
                                               const StanzaIdSource& ids) {
  const std::string id = ids();
  std::string request = "<iq type='set' id='" + id + "' to='";
  // The value stands between single quotes, hence the escaping made for them.
  AppendSingleQuotedValue(request, domain.String());
  request += "'><session xmlns='";
  request += kSessionNs;
  request += "'/></iq>";
  if (auto w = co_await stream.Write(request); !w) co_return std::unexpected(w.error());
  auto answer = co_await AwaitIqResponse(stream, id);
  if (!answer) co_return std::unexpected(answer.error());
  if (answer->Root().Attr("type") == "error") {
    co_return std::unexpected(Error(StreamErrc::BindFailed, "session establishment: " + DescribeIqError(answer->Root())));
  }
  co_return Result<void>{};
}

}  // namespace xmpp::detail
