/*
 * Plays the server side of stream negotiation by answering each client write at once through the
 * wire. The constructor hooks OnClientWrite into the wire; it sorts a write by its opening text
 * and hands it to the handler for headers, SASL or iq requests. No bytes are kept between writes,
 * so each one must hold a whole element. OnAuth saves the strings of a SCRAM exchange and
 * OnResponse checks the client's proof against them, with scram_ saying which response is due.
 * Once authenticated_ is set, the next stream header gets binding features instead of mechanisms.
 */
#include "support/fake_server.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>

#include "xmpp/sasl/mechanism.h"

namespace xmpp::testing {
namespace {

constexpr std::string_view kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";
constexpr std::string_view kSalt = "QSXCR+Q6sek8bf92";  // RFC 5802's example salt
constexpr int kIterations = 4096;

std::string Hmac(std::string_view key, std::string_view data) {
  // Sized for the largest digest OpenSSL has; n receives the length really written, 20 bytes for
  // SHA-1.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Sha1(std::string_view data) {
  unsigned char out[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// SCRAM's salted password: PBKDF2 over the decoded salt, with as many output bytes as a SHA-1
// digest. The salt is dereferenced unchecked, so kSalt must stay valid base64.
std::string SaltedPassword(std::string_view password) {
  std::string salt = *sasl::Base64Decode(kSalt);
  unsigned char out[SHA_DIGEST_LENGTH];
  PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                         reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), kIterations,
                         sizeof out, out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// The result keeps the length of `a`, and bytes past the end of `b` stay as they were. A proof of
// the wrong length therefore gives a key of the wrong length, whose hash does not match.
std::string Xor(std::string a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

// The text between the first `open` and the next `close` after it; empty
// when either is missing.
std::string Between(std::string_view text, std::string_view open, std::string_view close) {
  const auto start = text.find(open);
  if (start == std::string_view::npos) return {};
  const auto from = start + open.size();
  const auto end = text.find(close, from);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(from, end - from));
}

// The base64 text between the start and end tags of a SASL element.
std::string Payload(std::string_view element) {
  auto open = element.find('>');
  auto close = element.rfind("</");
  // A self-closing element has no end tag and so counts as an empty payload.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  std::string text(element.substr(open + 1, close - open - 1));
  // SASL in XMPP writes a present but empty payload as a single equals sign.
  if (text == "=") return {};
  auto decoded = sasl::Base64Decode(text);
  // The marker has no comma, so OnAuth finds no gs2-header in it and OnResponse no proof. It
  // cannot equal a PLAIN message either, because that starts with a zero byte.
  return decoded ? *decoded : std::string("\x01undecodable");
}

std::string SaslElement(std::string_view name, std::string_view data) {
  std::string out = "<" + std::string(name) + " xmlns='" + std::string(kSaslNs) + "'>";
  out += data.empty() ? "" : sasl::Base64Encode(data);
  return out + "</" + std::string(name) + ">";
}

// "a=1,b=2" attribute `name`, or nothing.
std::optional<std::string> ScramAttr(std::string_view message, char name) {
  // For 'r' in "n=juliet,r=abc" the first part ends at the comma at 8, the scan resumes at 9 and
  // returns "abc". Just the first equals sign separates name and value, so base64 padding in the
  // value survives.
  std::size_t pos = 0;
  while (pos <= message.size()) {
    auto end = message.find(',', pos);
    auto part = message.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (part.size() >= 2 && part[0] == name && part[1] == '=') return std::string(part.substr(2));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

}  // namespace

FakeServer::FakeServer(std::shared_ptr<zelltest::MemoryWire> wire, FakeServerOptions options)
    : wire_(std::move(wire)), options_(std::move(options)) {
  // The callback holds a bare `this` while the wire is shared, so the server must stay alive for
  // as long as the client may write.
  wire_->OnWrite([this](std::string_view bytes) { OnClientWrite(bytes); });
}

bool FakeServer::Offers(std::string_view mechanism) const {
  return std::ranges::find(options_.mechanisms, mechanism) != options_.mechanisms.end();
}

void FakeServer::OnClientWrite(std::string_view bytes) {
  ++writes_;
  // With stallAtWrite at 3, writes 1 and 2 are answered; the third and all later ones are dropped
  // before any handler records them.
  if (options_.stallAtWrite > 0 && writes_ >= options_.stallAtWrite) return;
  // Searched for anywhere in the write, since an XML declaration may come before the stream tag.
  if (bytes.find("<stream:stream") != std::string_view::npos) {
    OnHeader(bytes);
  } else if (bytes.starts_with("<starttls")) {
    wire_->Inject("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  } else if (bytes.starts_with("<auth")) {
    OnAuth(Between(bytes, "mechanism='", "'"), Payload(bytes));
  } else if (bytes.starts_with("<response")) {
    OnResponse(Payload(bytes));
  } else if (bytes.starts_with("<abort")) {
    scram_ = Scram::None;
    Refuse("aborted");
  } else if (bytes.starts_with("<iq")) {
    OnIq(bytes);
  }
}

void FakeServer::OnHeader(std::string_view header) {
  // Stored before the reply is built, so the first stream gets the id "stream-1" and each restart
  // a new one.
  headers.emplace_back(header);
  std::string out = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                    "xmlns:stream='http://etherx.jabber.org/streams' id='stream-" +
                    std::to_string(headers.size()) + "' from='" + options_.domain + "' version='1.0' xml:lang='en'>";
  // The error follows an opened stream, because a stream error is a child of the stream element.
  if (options_.streamErrorOnHeader) {
    out += "<stream:error><" + *options_.streamErrorOnHeader +
           " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/><text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>"
           "go away</text></stream:error></stream:stream>";
    wire_->Inject(out);
    return;
  }
  out += "<stream:features>";
  if (authenticated_) {
    out += "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";
    if (options_.session == FakeServerOptions::LegacySession::Optional) {
      out += "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'><optional/></session>";
    } else if (options_.session == FakeServerOptions::LegacySession::Required) {
      out += "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>";
    }
  } else {
    if (!wire_->Secure() && options_.offerStartTls) {
      out += "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>";
    }
    out += "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
    for (const auto& m : options_.mechanisms) out += "<mechanism>" + m + "</mechanism>";
    out += "</mechanisms>";
    // A list that is set but empty still sends the element, without children; an unset one sends
    // nothing.
    if (options_.advertisedBindings) {
      out += "<sasl-channel-binding xmlns='urn:xmpp:sasl-cb:0'>";
      for (const auto& t : *options_.advertisedBindings) out += "<channel-binding type='" + t + "'/>";
      out += "</sasl-channel-binding>";
    }
  }
  out += "</stream:features>";
  wire_->Inject(out);
}

// Dropping the exchange means a later response is refused until a new auth starts one. The stream
// stays open, so the client can try another mechanism on it.
void FakeServer::Refuse(std::string_view condition) {
  scram_ = Scram::None;
  wire_->Inject("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><" + std::string(condition) + "/></failure>");
}

void FakeServer::OnAuth(std::string_view mechanism, std::string_view payload) {
  if (mechanism == "PLAIN") {
    attempts.emplace_back("PLAIN");
    // The zero byte is built by count because a "\0" literal would convert to an empty string. The
    // authzid before it is empty, so a payload that names one does not match.
    const std::string expected = std::string(1, '\0') + options_.user + '\0' + options_.password;
    if (!Offers("PLAIN")) return Refuse("invalid-mechanism");
    if (payload != expected) return Refuse(options_.failureCondition);
    authenticated_ = true;
    wire_->Inject(SaslElement("success", ""));
    return;
  }
  // SCRAM: gs2-header "flag,authzid," then the client-first-message-bare.
  auto first = payload.find(',');
  // In "n,,n=juliet,r=abc" the commas are at 1 and 2: the header is "n,," and the rest is the
  // client-first-message-bare. A missing first comma leaves `second` at npos too.
  auto second = first == std::string_view::npos ? first : payload.find(',', first + 1);
  if (second == std::string_view::npos) {
    attempts.emplace_back(std::string(mechanism) + " malformed");
    return Refuse("malformed-request");
  }
  const std::string flag(payload.substr(0, first));
  // Recorded before the checks below, so tests also see attempts that are refused.
  attempts.emplace_back(std::string(mechanism) + " " + flag);
  if (!Offers(mechanism)) return Refuse("invalid-mechanism");
  const bool plus = mechanism == "SCRAM-SHA-1-PLUS";
  // The "p=" flag and the PLUS mechanism must come together; either one alone is refused.
  if (plus != flag.starts_with("p=")) return Refuse("malformed-request");
  // An explicit canBind wins over the offered list, in both directions.
  if (flag == "y" && options_.canBind.value_or(Offers("SCRAM-SHA-1-PLUS")) && options_.refuseYWithPlus) {
    return Refuse("malformed-request");
  }
  // Kept with its trailing comma, because the client's c= attribute encodes these exact bytes
  // followed by the binding data.
  gs2Header_ = std::string(payload.substr(0, second + 1));
  clientFirstBare_ = std::string(payload.substr(second + 1));
  // Clears what an earlier PLUS attempt left, which would make a plain SCRAM attempt fail.
  expectedBinding_.clear();
  if (plus) {
    const std::string type = flag.substr(2);
    bool accepted = std::ranges::find(options_.acceptedBindings, type) != options_.acceptedBindings.end();
    auto data = wire_->ChannelBinding(type);
    // A mismatch is not reported here: the client still gets its challenge and is refused at the
    // c= comparison in OnResponse.
    expectedBinding_ = accepted && data ? *data : "the server binds something else";
  }
  if (ScramAttr(clientFirstBare_, 'n') != options_.user) return Refuse(options_.failureCondition);
  auto clientNonce = ScramAttr(clientFirstBare_, 'r');
  if (!clientNonce || clientNonce->empty()) return Refuse("malformed-request");
  // The server's nonce must begin with the client's, which the client checks. The fixed suffix
  // keeps runs repeatable.
  nonce_ = *clientNonce + "3rfcNHYJY1ZVvWVs7j";
  serverFirst_ = "r=" + nonce_ + ",s=" + std::string(kSalt) + ",i=" + std::to_string(kIterations);
  scram_ = Scram::AwaitFinal;
  wire_->Inject(SaslElement("challenge", serverFirst_));
}

void FakeServer::OnResponse(std::string_view payload) {
  // The server's signature already went out as a challenge, so this success carries no data.
  if (scram_ == Scram::AwaitEmpty) {
    scram_ = Scram::None;
    authenticated_ = true;
    wire_->Inject(SaslElement("success", ""));
    return;
  }
  if (scram_ != Scram::AwaitFinal) return Refuse("malformed-request");
  const std::string final(payload);
  // The proof is the last attribute, and what it signs is all the text before it:
  // "c=biws,r=abc,p=xyz" leaves "c=biws,r=abc".
  auto proofAt = final.rfind(",p=");
  if (proofAt == std::string::npos) return Refuse("malformed-request");
  const std::string withoutProof = final.substr(0, proofAt);
  auto binding = ScramAttr(withoutProof, 'c');
  auto nonce = ScramAttr(withoutProof, 'r');
  auto proof = sasl::Base64Decode(final.substr(proofAt + 3));
  if (!binding || !nonce || !proof) return Refuse("malformed-request");
  // An undecodable c= becomes empty and cannot match, since gs2Header_ holds at least its two
  // commas.
  if (sasl::Base64Decode(*binding).value_or("") != gs2Header_ + expectedBinding_ || *nonce != nonce_) {
    return Refuse(options_.failureCondition);
  }
  // Both sides must build this from the exact text exchanged; one differing byte changes every
  // HMAC below.
  const std::string authMessage = clientFirstBare_ + "," + serverFirst_ + "," + withoutProof;
  const std::string salted = SaltedPassword(options_.password);
  const std::string storedKey = Sha1(Hmac(salted, "Client Key"));
  // The proof is the client key XORed with this HMAC, so a second XOR gives the key back. Its hash
  // must equal the stored key.
  const std::string clientKey = Xor(*proof, Hmac(storedKey, authMessage));
  if (Sha1(clientKey) != storedKey) return Refuse(options_.failureCondition);
  std::string signature = Hmac(Hmac(salted, "Server Key"), authMessage);
  // Flipping one bit keeps the length and the base64 valid, so just the client's comparison of
  // signatures can notice.
  if (options_.badServerSignature) signature[0] = static_cast<char>(signature[0] ^ 1);
  const std::string serverFinal = "v=" + sasl::Base64Encode(signature);
  if (options_.finalAsChallenge) {
    scram_ = Scram::AwaitEmpty;
    wire_->Inject(SaslElement("challenge", serverFinal));
    return;
  }
  scram_ = Scram::None;
  authenticated_ = true;
  wire_->Inject(SaslElement("success", serverFinal));
}

void FakeServer::OnIq(std::string_view iq) {
  // The reply repeats the request's id so that the client can match the two. The attribute must be
  // in single quotes.
  const std::string requestId = Between(iq, "id='", "'");
  if (iq.find("<bind") != std::string_view::npos) {
    // Set even when the bind is then refused, so a test can tell a bind without a resource from no
    // bind at all.
    requestedResource = Between(iq, "<resource>", "</resource>");
    if (options_.bindError) {
      wire_->Inject("<iq type='error' id='" + requestId + "'><error type='cancel'><" + *options_.bindError +
                    " xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
      return;
    }
    const std::string resource = requestedResource->empty() ? options_.assignedResource : *requestedResource;
    const std::string bound = options_.boundJid.value_or(options_.user + "@" + options_.domain + "/" + resource);
    wire_->Inject("<iq type='result' id='" + requestId + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" +
                  bound + "</jid></bind></iq>");
  } else if (iq.find("<session") != std::string_view::npos) {
    // Answered whatever the features advertised, so the flag shows whether the client chose to
    // ask.
    sessionRequested = true;
    wire_->Inject("<iq type='result' id='" + requestId + "'/>");
  }
}

}  // namespace xmpp::testing
