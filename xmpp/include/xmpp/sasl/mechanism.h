#pragma once
// Client-side SASL mechanisms (RFC 4422): PLAIN (RFC 4616) and SCRAM-SHA-1
// with and without channel binding (RFC 5802). Pure computation: no I/O.
// Secrets never appear in error texts.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "xmpp/error.h"

namespace xmpp::sasl {

// What the client says about channel binding in the GS2 header.
struct ChannelBinding {
  enum class Flag { NotSupported /* n */, SupportedNotUsed /* y */, Used /* p=type */ };
  Flag flag = Flag::NotSupported;
  std::string type;  // "tls-unique", "tls-exporter" when Used
  std::string data;  // the binding bytes when Used
};

class Mechanism {
 public:
  virtual ~Mechanism() = default;
  virtual std::string Name() const = 0;
  // The initial response (raw bytes; the caller base64-encodes it).
  virtual Result<std::string> Start() = 0;
  // Answer to a server challenge (raw bytes, already base64-decoded).
  virtual Result<std::string> Step(std::string_view challenge) = 0;
  // Checks the additional data of <success/> (for SCRAM the server final
  // message, whose signature must verify). Errc::Sasl on a mismatch.
  virtual Result<void> Finish(std::string_view additionalData) = 0;
};

std::unique_ptr<Mechanism> MakePlain(std::string authcid, std::string password);

// `nonce` supplies the client nonce (printable, no comma); tests inject the
// RFC 5802 one, production code leaves it empty for 24 random bytes base64.
std::unique_ptr<Mechanism> MakeScramSha1(std::string authcid, std::string password, ChannelBinding binding,
                                         std::function<std::string()> nonce = {});

// SASLprep-lite for user names in SCRAM: "=" -> "=3D", "," -> "=2C".
std::string ScramEscapeName(std::string_view name);

std::string Base64Encode(std::string_view bytes);
Result<std::string> Base64Decode(std::string_view text);

}  // namespace xmpp::sasl
