// SCRAM-SHA-1 and SCRAM-SHA-1-PLUS, client side (RFC 5802).
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <optional>

#include "sasl/saslprep.h"
#include "xmpp/sasl/mechanism.h"

namespace xmpp::sasl {

namespace {

constexpr std::size_t kHashSize = 20;  // SHA-1
using Digest = std::array<unsigned char, kHashSize>;

// A hostile server could make us burn CPU with a huge count, or weaken the
// derived key with a tiny one; real servers use 4096 to some 100000.
constexpr long kMinIterations = 1;
// PBKDF2 runs synchronously inside Step, so this bounds how long one server message can keep the
// calling thread busy.
constexpr long kMaxIterations = 1000000;
constexpr std::size_t kMaxServerMessage = 4096;
// A multiple of three, so the base64 form is 32 characters without padding.
constexpr std::size_t kNonceBytes = 24;

// Wipes a key when it goes out of scope.
struct Secret {
  Digest bytes{};
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Returns false if OpenSSL fails or the digest is not 20 bytes long; `out` must not be used then.
bool Hmac(const Digest& key, std::string_view data, Digest& out) {
  unsigned int length = 0;
  return HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), out.data(), &length) != nullptr &&
         length == kHashSize;
}

bool Hash(const Digest& data, Digest& out) {
  unsigned int length = 0;
  return EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha1(), nullptr) == 1 && length == kHashSize;
}

// The view points into `d`, which must outlive it.
std::string_view AsText(const Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

// Returns an empty string when the random generator fails; ValidNonce refuses that, so Start
// reports the error. The base64 alphabet has no comma, so a generated nonce passes ValidNonce.
std::string RandomNonce() {
  std::array<unsigned char, kNonceBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool ValidNonce(std::string_view nonce) {
  // RFC 5802: printable ASCII except ",".
  if (nonce.empty()) return false;
  for (char c : nonce) {
    if (c < 0x21 || c > 0x7E || c == ',') return false;
  }
  return true;
}

// Splits "a=1,b=2" into attributes; `value` of each keeps everything after
// the first "=".
struct Attribute {
  char name;
  std::string_view value;
};

// Each part must start with one character and "=", so an empty message or a trailing comma gives
// nullopt. A returned list therefore has at least one element, which VerifyServerFinal relies on.
// The values are views into `message` and are valid only as long as its text.
std::optional<std::vector<Attribute>> SplitAttributes(std::string_view message) {
  std::vector<Attribute> out;
  while (true) {
    const auto comma = message.find(',');
    const std::string_view part = message.substr(0, comma);
    if (part.size() < 2 || part[1] != '=') return std::nullopt;
    out.push_back(Attribute{part[0], part.substr(2)});
    if (comma == std::string_view::npos) break;
    message.remove_prefix(comma + 1);
  }
  return out;
}

// Holds one exchange: Start, then Step with the server-first message, then the server-final
// message through Step, Finish or both. state_ enforces this order, and once Start has succeeded
// the object cannot be used for another exchange.
class Scram final : public Mechanism {
 public:
  Scram(std::string authcid, std::string password, ChannelBinding binding, std::function<std::string()> nonce)
      : authcid_(std::move(authcid)),
        password_(std::move(password)),
        binding_(std::move(binding)),
        nonce_(std::move(nonce)) {}
  ~Scram() override {
    OPENSSL_cleanse(password_.data(), password_.size());
    OPENSSL_cleanse(serverSignature_.data(), serverSignature_.size());
  }
  Scram(const Scram&) = delete;
  Scram& operator=(const Scram&) = delete;

  // SupportedNotUsed keeps the plain name; it differs from NotSupported only in the header that
  // Start builds, "y,," instead of "n,,".
  std::string Name() const override {
    return binding_.flag == ChannelBinding::Flag::Used ? "SCRAM-SHA-1-PLUS" : "SCRAM-SHA-1";
  }

  // state_ moves on only at the end, so a Start that fails leaves the object in Initial.
  Result<std::string> Start() override {
    if (state_ != State::Initial) return Fail(SaslErrc::Sequence, Name() + ": exchange already started");
    switch (binding_.flag) {
      case ChannelBinding::Flag::NotSupported:
        gs2Header_ = "n,,";
        break;
      case ChannelBinding::Flag::SupportedNotUsed:
        gs2Header_ = "y,,";
        break;
      case ChannelBinding::Flag::Used:
        if (binding_.type.empty() || binding_.data.empty()) {
          return Fail(SaslErrc::Sequence, Name() + ": no channel-binding data");
        }
        // The type is placed in a comma-separated header, where a comma of its own would shift the
        // fields after it.
        for (char c : binding_.type) {
          const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.';
          if (!ok) return Fail(SaslErrc::Sequence, Name() + ": invalid channel-binding type");
        }
        gs2Header_ = "p=" + binding_.type + ",,";
        break;
    }
    clientNonce_ = nonce_ ? nonce_() : RandomNonce();
    if (!ValidNonce(clientNonce_)) return Fail(SaslErrc::Internal, Name() + ": cannot make a client nonce");
    if (authcid_.empty()) return Fail(SaslErrc::Credentials, Name() + ": empty user name");
    // Kept without the GS2 header because this exact text opens the authMessage that both sides
    // sign.
    clientFirstBare_ = "n=" + ScramEscapeName(authcid_) + ",r=" + clientNonce_;
    state_ = State::SentFirst;
    return gs2Header_ + clientFirstBare_;
  }

  // Gives the proof for the server-first message and an empty answer for a valid server-final
  // message. In any other state, Verified included, a challenge is an error.
  Result<std::string> Step(std::string_view challenge) override {
    if (state_ == State::SentFirst) return AnswerServerFirst(challenge);
    // Some servers send their final message as a challenge rather than
    // with <success/>; it is checked here and answered with nothing.
    if (state_ == State::SentFinal) {
      auto verified = VerifyServerFinal(challenge);
      if (!verified) return std::unexpected(verified.error());
      return std::string();
    }
    return Fail(SaslErrc::Sequence, Name() + ": unexpected challenge from the server");
  }

  // Decides whether the server has authenticated itself. Success before the proof was sent is
  // refused, and so is success without a server signature, unless Step has already verified one.
  Result<void> Finish(std::string_view additionalData) override {
    if (state_ == State::Verified) {
      // Already checked from a challenge; a repeat must match as well.
      if (additionalData.empty()) return {};
      return VerifyServerFinal(additionalData);
    }
    if (state_ != State::SentFinal) {
      return Fail(SaslErrc::Unverified, Name() + ": the server ended the exchange early");
    }
    if (additionalData.empty()) return Fail(SaslErrc::Unverified, Name() + ": the server did not prove it knows the password");
    return VerifyServerFinal(additionalData);
  }

 private:
  enum class State { Initial, SentFirst, SentFinal, Verified, Failed };

  Result<std::string> AnswerServerFirst(std::string_view message) {
    // Set before any check so that every early return leaves the exchange unusable; only a
    // computed proof moves it to SentFinal.
    state_ = State::Failed;
    if (message.size() > kMaxServerMessage) return Fail(SaslErrc::Malformed, Name() + ": server message too long");
    auto attrs = SplitAttributes(message);
    if (!attrs || attrs->size() < 3) return Fail(SaslErrc::Malformed, Name() + ": malformed server-first message");
    const auto& a = *attrs;
    if (a[0].name == 'm') return Fail(SaslErrc::Refused, Name() + ": the server requires an unsupported extension");
    if (a[0].name == 'e') return Fail(SaslErrc::Refused, Name() + ": server error: " + std::string(a[0].value));
    if (a[0].name != 'r' || a[1].name != 's' || a[2].name != 'i') {
      return Fail(SaslErrc::Malformed, Name() + ": malformed server-first message");
    }
    const std::string_view nonce = a[0].value;
    // The server must repeat our nonce and add at least one character. This ties its message to
    // this exchange, so a server-first message recorded from another one does not fit.
    if (!ValidNonce(nonce) || nonce.size() <= clientNonce_.size() || !nonce.starts_with(clientNonce_)) {
      return Fail(SaslErrc::Malformed, Name() + ": the server nonce does not extend the client nonce");
    }
    auto salt = Base64Decode(a[1].value);
    if (!salt || salt->empty()) return Fail(SaslErrc::Malformed, Name() + ": invalid salt");
    long iterations = 0;
    const auto count = a[2].value;
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), iterations);
    // from_chars stops at the first character that is not part of the number, so "4096x" parses as
    // 4096 but leaves `end` short and is refused. A count too large for long sets ec.
    if (ec != std::errc() || end != count.data() + count.size()) {
      return Fail(SaslErrc::Malformed, Name() + ": invalid iteration count");
    }
    if (iterations < kMinIterations || iterations > kMaxIterations) {
      return Fail(SaslErrc::Malformed, Name() + ": iteration count " + std::string(count) + " outside " +
                                  std::to_string(kMinIterations) + ".." + std::to_string(kMaxIterations));
    }

    // Sends the GS2 header back under the signature, so a change to it on the way makes the proof
    // fail. Without channel binding, "n,," gives "c=biws" and "y,," gives "c=eSws".
    std::string channelData = gs2Header_;
    if (binding_.flag == ChannelBinding::Flag::Used) channelData += binding_.data;
    const std::string finalWithoutProof = "c=" + Base64Encode(channelData) + ",r=" + std::string(nonce);
    // The server signs the same bytes, so its message goes in exactly as received, including any
    // attributes after the iteration count, which are otherwise ignored.
    const std::string authMessage = clientFirstBare_ + "," + std::string(message) + "," + finalWithoutProof;

    auto prepared = SaslPrep(password_);
    if (!prepared) return Fail(Error::Wrap(Name() + ": ", prepared.error()));
    // Each of these wipes itself when the function returns, on the failure paths too.
    Secret salted, clientKey, storedKey, clientSignature, serverKey, proof;
    const bool derived =
        PKCS5_PBKDF2_HMAC(prepared->data(), static_cast<int>(prepared->size()),
                          reinterpret_cast<const unsigned char*>(salt->data()), static_cast<int>(salt->size()),
                          static_cast<int>(iterations), EVP_sha1(), static_cast<int>(kHashSize),
                          salted.bytes.data()) == 1;
    // `prepared` is an ordinary string, so it is wiped by hand, before the result of the
    // derivation is looked at.
    OPENSSL_cleanse(prepared->data(), prepared->size());
    // The || chain stops at the first failure, and the order matters: storedKey needs clientKey,
    // clientSignature needs storedKey, and the server signature needs serverKey.
    if (!derived || !Hmac(salted.bytes, "Client Key", clientKey.bytes) || !Hash(clientKey.bytes, storedKey.bytes) ||
        !Hmac(storedKey.bytes, authMessage, clientSignature.bytes) ||
        !Hmac(salted.bytes, "Server Key", serverKey.bytes) ||
        !Hmac(serverKey.bytes, authMessage, serverSignature_)) {
      return Fail(SaslErrc::Internal, Name() + ": key derivation failed");
    }
    // A server that knows storedKey can compute clientSignature, XOR it out of the proof to
    // recover clientKey, and check that its hash is storedKey. The password itself is never sent.
    for (std::size_t i = 0; i < kHashSize; ++i) proof.bytes[i] = clientKey.bytes[i] ^ clientSignature.bytes[i];
    state_ = State::SentFinal;
    return finalWithoutProof + ",p=" + Base64Encode(AsText(proof.bytes));
  }

  // Compares the server's signature with the one computed in AnswerServerFirst. The state is
  // Failed until the comparison succeeds, so a repeat in Finish that does not match also undoes an
  // earlier Verified.
  Result<void> VerifyServerFinal(std::string_view message) {
    state_ = State::Failed;
    if (message.size() > kMaxServerMessage) return Fail(SaslErrc::Malformed, Name() + ": server message too long");
    auto attrs = SplitAttributes(message);
    if (!attrs) return Fail(SaslErrc::Malformed, Name() + ": malformed server-final message");
    const Attribute& first = attrs->front();
    if (first.name == 'e') return Fail(SaslErrc::Refused, Name() + ": server error: " + std::string(first.value));
    if (first.name != 'v') return Fail(SaslErrc::Malformed, Name() + ": malformed server-final message");
    auto signature = Base64Decode(first.value);
    // The length is tested first because CRYPTO_memcmp reads kHashSize bytes from both sides. Its
    // running time does not depend on where the bytes differ.
    if (!signature || signature->size() != kHashSize ||
        CRYPTO_memcmp(signature->data(), serverSignature_.data(), kHashSize) != 0) {
      return Fail(SaslErrc::Unverified, "server signature mismatch");
    }
    state_ = State::Verified;
    return {};
  }

  std::string authcid_;
  std::string password_;
  ChannelBinding binding_;
  // May be empty, in which case Start uses RandomNonce; otherwise its result must pass ValidNonce.
  std::function<std::string()> nonce_;

  State state_ = State::Initial;
  // Used twice: in clear at the front of the first message and base64-encoded in the "c="
  // attribute of the final one.
  std::string gs2Header_;
  std::string clientNonce_;
  std::string clientFirstBare_;
  // Filled by AnswerServerFirst. The state checks in Step and Finish keep VerifyServerFinal from
  // reading it earlier.
  Digest serverSignature_{};
};

}  // namespace

// Comma separates attributes and "=" introduces an escape, so both are replaced in a single pass
// that does not touch its own output: "a=b,c" becomes "a=3Db=2Cc".
std::string ScramEscapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '=') {
      out += "=3D";
    } else if (c == ',') {
      out += "=2C";
    } else {
      out += c;
    }
  }
  return out;
}

std::unique_ptr<Mechanism> MakeScramSha1(std::string authcid, std::string password, ChannelBinding binding,
                                         std::function<std::string()> nonce) {
  return std::make_unique<Scram>(std::move(authcid), std::move(password), std::move(binding), std::move(nonce));
}

}  // namespace xmpp::sasl
