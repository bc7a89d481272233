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

// The attempts to make, in order, for the mechanisms we prefer and the
// server offers. SCRAM-SHA-1-PLUS comes once per binding type we can
// produce (and the server names, when it names any): tls-exporter first on
// TLS 1.3, tls-unique first otherwise. SCRAM-SHA-1 then says "n" when the
// server offered PLUS; when it did not but we could bind, it says "y" and,
// as a second attempt, "n". PLAIN last. RunSasl decides how far down the
// list to go.
std::vector<SaslAttempt> PlanSaslAttempts(const std::vector<std::string>& preference, const StreamFeatures& features,
                                          const TlsBindingSource& tls);

struct SaslCredentials {
  std::string authcid;   // the local part of the account
  std::string password;  // never logged
  // For tests: the SCRAM client nonce; empty for a random one.
  std::function<std::string()> nonce;
};

// Authenticates with the planned attempts on one stream: after a failed
// attempt that used channel binding or said "y" the next one is tried, so a
// server that binds differently from us still lets us in. Returns the mechanism that
// succeeded, or the failure of the last attempt ("sasl: not-authorized").
asio::awaitable<Result<std::string>> RunSasl(NegotiationStream& stream, const std::vector<SaslAttempt>& attempts,
                                             const SaslCredentials& credentials);

}  // namespace xmpp::detail
