#pragma once
// SASL authentication during negotiation (RFC 6120 section 6): which
// mechanism and channel binding to try, in which order, and the exchange of
// one attempt. Owner thread only.
#include <asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "negotiate_stream.h"
#include "xmpp/error.h"
#include "xmpp/sasl/mechanism.h"

namespace xmpp::detail {

struct SaslAttempt {
  std::string mechanism;
  sasl::ChannelBinding binding;  // for the SCRAM mechanisms
};

// What the TLS layer can bind: its version and the data of a binding type.
struct TlsBindingSource {
  std::string tlsVersion;  // "TLSv1.2", "TLSv1.3"
  std::function<std::optional<std::string>(std::string_view type)> data;
};

// The attempts to make, in order, with the first mechanism of `preference`
// that the server offers and we can use. SCRAM-SHA-1-PLUS comes once per
// binding type we can produce (and the server names, when it names any):
// tls-exporter first on TLS 1.3, tls-unique first otherwise.
// SCRAM-SHA-1 says "y" when we could bind but the server offered no PLUS,
// and "n" when we cannot bind (or bind no type it names). Then PLAIN.
std::vector<SaslAttempt> PlanSaslAttempts(const std::vector<std::string>& preference, const StreamFeatures& features,
                                          const TlsBindingSource& tls);

// The first mechanism of `preference` that the server offers, or "".
std::string StrongestOffered(const std::vector<std::string>& preference, const StreamFeatures& features);

// When `expected` (a mechanism of `preference` the server offered at an
// earlier login) is stronger than anything the server offers now: an
// Errc::Sasl error saying that a downgrade may be under way. Nothing when
// `expected` is empty or still offered, or weaker ones than it are all that
// ever were.
std::optional<Error> MechanismDowngrade(const std::vector<std::string>& preference, const std::string& expected,
                                        const StreamFeatures& features);

struct SaslCredentials {
  std::string authcid;   // the local part of the account
  std::string password;  // never logged
  // For tests: the SCRAM client nonce; empty for a random one.
  std::function<std::string()> nonce;
};

// Authenticates with the planned attempts on one stream. Only a refused
// binding type leads to the next attempt; a refused "y", or every binding
// type refused, is an Errc::Sasl error saying that a downgrade may be under
// way, and any other refusal is the server's ("sasl: not-authorized").
// Returns the mechanism that succeeded.
asio::awaitable<Result<std::string>> RunSasl(NegotiationStream& stream, const std::vector<SaslAttempt>& attempts,
                                             const SaslCredentials& credentials);

}  // namespace xmpp::detail
