// SASL with channel binding, and what a refusal of it means.
//
// An active attacker who holds a certificate the system trusts for the
// domain can relay the stream and strip SCRAM-SHA-1-PLUS from the features.
// The GS2 header is what catches it: we say "y" (we can bind, the server
// seems not to), that header is covered by the client proof, and a server
// that can bind must refuse it (RFC 5802 section 6). So a refused "y" is
// never answered by trying "n" on the same stream; nor is a refused PLUS
// attempt, since the relay's binding differs from the server's. Both end in
// an error that says a downgrade may be under way.
//
// What may be retried: a PLUS attempt refused with one binding type, with
// the other type we can produce; every such attempt still binds, so a relay
// gains nothing from it. TLS 1.2 tries tls-unique first (Prosody 0.12,
// ejabberd 23.01), then tls-exporter. TLS 1.3 tries tls-exporter (RFC 9266)
// first, and tls-unique, which TLS 1.3 does not define, only after
// tls-exporter was refused: ejabberd 23.01 offers PLUS on TLS 1.3 and binds
// nothing but its own tls-unique there (the client's Finished message, also
// what our TLS layer gives), so without it no login to ejabberd 23.01 over
// TLS 1.3 would be possible at all.
// "n" is said only when this connection cannot bind at all, or binds no
// type that a server naming its types (XEP-0440) lists.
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

// A mechanism's error as the exchange's: its own SASL code, or Malformed
// for a server message it could not read (bad base64).
std::error_code ExchangeCode(const Error& e) {
  return e.code() == Errc::Sasl ? e.code() : make_error_code(SaslErrc::Malformed);
}

// A server <failure/>: its condition and optional text.
struct SaslFailure {
  std::string condition;
  std::string text;
  // The server had seen our proof (so the password may be what it refused).
  bool afterProof = false;
  std::string Describe() const {
    std::string msg = "sasl: " + condition;
    if (!text.empty()) msg += " (" + text + ")";
    return msg;
  }
  Error AsError() const { return Error(SaslErrc::Refused, Describe()); }
  // A refusal of channel binding: the attempt bound, or said "y".
  Error AsDowngrade(sasl::ChannelBinding::Flag flag) const {
    std::string msg = Describe();
    msg += flag == sasl::ChannelBinding::Flag::Used
               ? "; the server refused every channel binding"
               : "; the server refused flag \"y\" (we can bind, it offered no SCRAM-SHA-1-PLUS)";
    msg += afterProof ? ": the password is wrong, or a downgrade may be under way"
                      : ": a downgrade may be under way";
    return Error(SaslErrc::Downgrade, std::move(msg));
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
  if (!decoded) return Fail(SaslErrc::Malformed, "sasl: the server sent data that is not base64");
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
      co_return std::unexpected(Error(StreamErrc::Protocol, "sasl: unexpected <" + std::string(root.Name()) + "/>"));
    }
    if (root.Name() == "failure") {
      auto failure = ReadFailure(root);
      failure.afterProof = scram && challenges >= 1;
      co_return Out(std::move(failure));
    }
    auto data = DecodePayload(root.Text());
    if (!data) co_return std::unexpected(data.error());
    if (root.Name() == "success") {
      if (!verified) {
        // A SCRAM server that proves itself wrong has not authenticated: we
        // must not go on as if it had.
        if (auto finished = mechanism.Finish(*data); !finished) {
          co_return std::unexpected(Error::Wrap("sasl: ", finished.error(), ExchangeCode(finished.error())));
        }
      }
      co_return Out(std::nullopt);
    }
    if (root.Name() != "challenge") {
      co_return std::unexpected(Error(StreamErrc::Protocol, "sasl: unexpected <" + std::string(root.Name()) + "/>"));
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
      (void)co_await stream.Write("<abort xmlns='" + std::string(kSaslNs) + "'/>");
      co_return std::unexpected(Error::Wrap("sasl: ", reply.error(), ExchangeCode(reply.error())));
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

  // The first preferred mechanism the server offers that we can use gives
  // every attempt: after it, only another binding type is worth a try.
  const bool plusOffered = Offered(features, kPlus);
  std::vector<SaslAttempt> out;
  for (const auto& name : preference) {
    if (!Offered(features, name)) continue;
    if (name == kPlus) {
      for (const auto& [type, data] : available) {
        out.push_back({name, {sasl::ChannelBinding::Flag::Used, type, data}});
      }
    } else if (name == kScram) {
      using Flag = sasl::ChannelBinding::Flag;
      out.push_back({name, {!plusOffered && canBind ? Flag::SupportedNotUsed : Flag::NotSupported, "", ""}});
    } else if (name == kPlain) {
      out.push_back({name, {}});
    }
    if (!out.empty()) break;
  }
  return out;
}

std::string StrongestOffered(const std::vector<std::string>& preference, const StreamFeatures& features) {
  for (const auto& name : preference) {
    if (Offered(features, name)) return name;
  }
  return {};
}

// A relay that holds a certificate the system trusts can strip SCRAM from
// the features as it can strip PLUS, leaving PLAIN, which hands it the
// password itself. What the server offered at the first login of the run is
// what it is expected to offer again.
std::optional<Error> MechanismDowngrade(const std::vector<std::string>& preference, const std::string& expected,
                                        const StreamFeatures& features) {
  if (expected.empty()) return std::nullopt;
  const auto rank = [&preference](const std::string& name) {
    return static_cast<std::size_t>(std::ranges::find(preference, name) - preference.begin());
  };
  const std::string now = StrongestOffered(preference, features);
  if (!now.empty() && rank(now) <= rank(expected)) return std::nullopt;
  return Error(SaslErrc::Downgrade, "sasl: the server offered " + expected + " at the first login, now only " +
                                        (now.empty() ? std::string("mechanisms we do not use") : now) +
                                        ": a downgrade may be under way; the password was not sent");
}

asio::awaitable<Result<std::string>> RunSasl(NegotiationStream& stream, const std::vector<SaslAttempt>& attempts,
                                             const SaslCredentials& credentials) {
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const auto& attempt = attempts[i];
    auto mechanism = MakeMechanism(attempt, credentials);
    auto outcome = co_await Attempt(stream, *mechanism);
    if (!outcome) co_return std::unexpected(outcome.error());
    if (!outcome->has_value()) co_return attempt.mechanism;
    const SaslFailure& failure = **outcome;
    const auto flag = attempt.binding.flag;
    if (failure.Final() || attempt.mechanism == kPlain || flag == sasl::ChannelBinding::Flag::NotSupported) {
      co_return std::unexpected(failure.AsError());
    }
    // A refused binding type: the next one, if there is one; a refused "y"
    // or the last binding type refused ends it.
    const bool anotherType = flag == sasl::ChannelBinding::Flag::Used && i + 1 < attempts.size() &&
                             attempts[i + 1].binding.flag == sasl::ChannelBinding::Flag::Used;
    if (!anotherType) co_return std::unexpected(failure.AsDowngrade(flag));
  }
  co_return std::unexpected(Error(SaslErrc::NoMechanism, "sasl: no usable mechanism"));
}

}  // namespace xmpp::detail
