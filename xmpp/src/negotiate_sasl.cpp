// SASL with fall-backs for servers whose channel binding differs from ours.
//
// Why the fall-backs: servers disagree on what a SCRAM-SHA-1-PLUS binding
// is, and on when the GS2 flag "y" is a downgrade. Prosody 0.12 offers PLUS
// only on TLS 1.2 (tls-unique); it refuses "y" wherever it could bind, even
// when its administrator has hidden PLUS. ejabberd 23.01 offers PLUS on
// TLS 1.2 and 1.3 but binds only tls-unique (on TLS 1.3 the client's
// Finished message). RFC 6120 section 6.4.5 lets a client try again on the
// same stream after a <failure/>, so:
//   1. PLUS with each binding type we can produce, the likely one first;
//   2. then SCRAM-SHA-1 with flag "n". The flag "y" would tell a server that
//      offered PLUS that someone removed PLUS from its list, which is false
//      here; "n" says that we cannot bind in a way this server accepts,
//      which is what we just learnt.
//   3. Without PLUS offered, SCRAM-SHA-1 says "y" (we could bind, we think
//      the server cannot), and after a refusal once more with "n".
// Steps 2 and 3 give up the protection of channel binding against an
// active attacker who holds a certificate the system trusts for the domain;
// certificate verification remains what keeps such an attacker out. After
// an attempt that neither binds nor says "y" fails, the password is wrong or
// the account refused, and trying other mechanisms would only repeat that.
#include "negotiate_sasl.h"

#include <algorithm>

#include "session_stream.h"
#include "session_writer.h"
#include "xmpp/xml/writer.h"

namespace xmpp::detail {
namespace {

constexpr std::string_view kPlus = "SCRAM-SHA-1-PLUS";
constexpr std::string_view kScram = "SCRAM-SHA-1";
constexpr std::string_view kPlain = "PLAIN";

bool Offered(const StreamFeatures& features, std::string_view mechanism) {
  return std::ranges::find(features.mechanisms, mechanism) != features.mechanisms.end();
}

// A server <failure/>: its condition and optional text.
struct SaslFailure {
  std::string condition;
  std::string text;
  Error AsError() const {
    std::string msg = "sasl: " + condition;
    if (!text.empty()) msg += " (" + text + ")";
    return Error(Errc::Sasl, std::move(msg));
  }
  // Conditions that no other attempt on this stream can change.
  bool Final() const {
    return condition == "account-disabled" || condition == "credentials-expired" ||
           condition == "temporary-auth-failure" || condition == "encryption-required";
  }
};

SaslFailure ReadFailure(xml::ElementView failure) {
  SaslFailure out;
  for (const auto& child : failure.Children()) {
    if (child.Name() == "text") {
      constexpr std::size_t kMaxText = 256;
      out.text = child.Text().substr(0, kMaxText);
    } else if (out.condition.empty()) {
      out.condition = child.Name();
    }
  }
  if (out.condition.empty()) out.condition = "not-authorized";  // RFC 6120 6.5: a failure names one
  return out;
}

std::string SaslElement(std::string_view name, std::string_view payload, std::string_view mechanism = {}) {
  std::string out = "<";
  out += name;
  out += " xmlns='";
  out += kSaslNs;
  out += '\'';
  if (!mechanism.empty()) {
    out += " mechanism='";
    AppendSingleQuotedValue(out, mechanism);
    out += '\'';
  }
  out += '>';
  // RFC 6120 6.4.2: "=" stands for an empty response.
  out += payload.empty() ? "=" : sasl::Base64Encode(payload);
  out += "</";
  out += name;
  out += '>';
  return out;
}

Result<std::string> DecodePayload(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  if (text.empty() || text == "=") return std::string();
  auto decoded = sasl::Base64Decode(text);
  if (!decoded) return Fail(Errc::Sasl, "sasl: the server sent data that is not base64");
  return decoded;
}

std::unique_ptr<sasl::Mechanism> MakeMechanism(const SaslAttempt& attempt, const SaslCredentials& credentials) {
  if (attempt.mechanism == kPlain) return sasl::MakePlain(credentials.authcid, credentials.password);
  return sasl::MakeScramSha1(credentials.authcid, credentials.password, attempt.binding, credentials.nonce);
}

// One attempt: a value of nullopt is success, a SaslFailure the server's
// refusal; an error ends the negotiation.
asio::awaitable<Result<std::optional<SaslFailure>>> Attempt(NegotiationStream& stream, sasl::Mechanism& mechanism) {
  using Out = Result<std::optional<SaslFailure>>;
  auto initial = mechanism.Start();
  if (!initial) co_return std::unexpected(initial.error());
  if (auto w = co_await stream.Write(SaslElement("auth", *initial, mechanism.Name())); !w) {
    co_return std::unexpected(w.error());
  }
  const bool scram = mechanism.Name().starts_with(kScram);
  int challenges = 0;
  bool verified = false;  // the server's final message has been checked
  for (;;) {
    auto element = co_await stream.NextElement();
    if (!element) co_return std::unexpected(element.error());
    auto root = element->Root();
    if (root.Namespace() != kSaslNs) {
      co_return std::unexpected(Error(Errc::Stream, "sasl: unexpected <" + std::string(root.Name()) + "/>"));
    }
    if (root.Name() == "failure") co_return Out(ReadFailure(root));
    auto data = DecodePayload(root.Text());
    if (!data) co_return std::unexpected(data.error());
    if (root.Name() == "success") {
      if (!verified) {
        // A SCRAM server that proves itself wrong has not authenticated: we
        // must not go on as if it had.
        if (auto finished = mechanism.Finish(*data); !finished) {
          co_return std::unexpected(Error::Wrap("sasl: ", finished.error(), Errc::Sasl));
        }
      }
      co_return Out(std::nullopt);
    }
    if (root.Name() != "challenge") {
      co_return std::unexpected(Error(Errc::Stream, "sasl: unexpected <" + std::string(root.Name()) + "/>"));
    }
    Result<std::string> reply;
    if (scram && challenges >= 1 && !verified) {
      // The server's final message came as a challenge instead of with
      // <success/> (RFC 6120 6.3.10): check it and answer empty.
      if (auto finished = mechanism.Finish(*data); !finished) {
        reply = std::unexpected(finished.error());
      } else {
        verified = true;
        reply = std::string();
      }
    } else {
      reply = mechanism.Step(*data);
    }
    ++challenges;
    if (!reply) {
      (void)co_await stream.Write("<abort xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
      co_return std::unexpected(Error::Wrap("sasl: ", reply.error(), Errc::Sasl));
    }
    if (auto w = co_await stream.Write(SaslElement("response", *reply)); !w) co_return std::unexpected(w.error());
  }
}

}  // namespace

std::vector<SaslAttempt> PlanSaslAttempts(const std::vector<std::string>& preference, const StreamFeatures& features,
                                          const TlsBindingSource& tls) {
  std::vector<std::string> types = tls.tlsVersion == "TLSv1.3"
                                       ? std::vector<std::string>{"tls-exporter", "tls-unique"}
                                       : std::vector<std::string>{"tls-unique", "tls-exporter"};
  // Whether this connection can bind at all, whatever the server says.
  std::vector<std::pair<std::string, std::string>> available;
  for (const auto& type : types) {
    if (!tls.data) break;
    if (auto data = tls.data(type)) available.emplace_back(type, std::move(*data));
  }
  const bool canBind = !available.empty();
  if (features.channelBindings) {
    const auto& named = *features.channelBindings;
    std::erase_if(available, [&](const auto& a) { return std::ranges::find(named, a.first) == named.end(); });
  }

  const bool plusOffered = Offered(features, kPlus);
  std::vector<SaslAttempt> out;
  for (const auto& name : preference) {
    if (!Offered(features, name)) continue;
    if (name == kPlus) {
      for (const auto& [type, data] : available) {
        out.push_back({name, {sasl::ChannelBinding::Flag::Used, type, data}});
      }
    } else if (name == kScram) {
      if (!plusOffered && canBind) out.push_back({name, {sasl::ChannelBinding::Flag::SupportedNotUsed, "", ""}});
      out.push_back({name, {sasl::ChannelBinding::Flag::NotSupported, "", ""}});
    } else if (name == kPlain) {
      out.push_back({name, {}});
    }
  }
  return out;
}

asio::awaitable<Result<std::string>> RunSasl(NegotiationStream& stream, const std::vector<SaslAttempt>& attempts,
                                             const SaslCredentials& credentials) {
  std::optional<Error> last;
  for (const auto& attempt : attempts) {
    auto mechanism = MakeMechanism(attempt, credentials);
    auto outcome = co_await Attempt(stream, *mechanism);
    if (!outcome) co_return std::unexpected(outcome.error());
    if (!outcome->has_value()) co_return attempt.mechanism;
    const SaslFailure& failure = **outcome;
    last = failure.AsError();
    // Only a refusal that may be about channel binding is worth another try.
    const bool aboutBinding = attempt.binding.flag != sasl::ChannelBinding::Flag::NotSupported;
    if (!aboutBinding || failure.Final()) break;
  }
  if (!last) co_return std::unexpected(Error(Errc::Sasl, "sasl: no usable mechanism"));
  co_return std::unexpected(*last);
}

}  // namespace xmpp::detail
