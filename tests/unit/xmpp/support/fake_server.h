#pragma once
// A scripted XMPP server on a zelltest::MemoryWire, for negotiation tests: it answers
// each write of the client the way a server would, with STARTTLS, SASL
// (PLAIN, SCRAM-SHA-1 and SCRAM-SHA-1-PLUS computed with OpenSSL) and
// binding. It runs on the client's owner thread, inside the memory transport's Write.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_transport.h"

namespace xmpp::testing {

struct FakeServerOptions {
  std::string domain = "example.org";
  std::string user = "juliet";
  std::string password = "s3cret pass";
  bool offerStartTls = true;  // on a stream that is not secured
  // Offered on every stream before authentication.
  std::vector<std::string> mechanisms = {"SCRAM-SHA-1-PLUS", "SCRAM-SHA-1", "PLAIN"};
  // The XEP-0440 list in the features, when set.
  std::optional<std::vector<std::string>> advertisedBindings;
  // Binding types the server computes as the client does; for any other
  // type it binds something else, so the client's proof does not match.
  std::vector<std::string> acceptedBindings = {"tls-unique", "tls-exporter"};
  // Refuse GS2 flag "y" while able to bind (a downgrade, as Prosody sees
  // it). The server can bind when it offers PLUS, or when told so here (a
  // server whose administrator hid PLUS).
  bool refuseYWithPlus = true;
  std::optional<bool> canBind;
  std::string failureCondition = "not-authorized";
  bool badServerSignature = false;
  // Send the server's final SCRAM message as a challenge, not with success.
  bool finalAsChallenge = false;
  std::optional<std::string> bindError;  // a stanza error condition
  std::string assignedResource = "fake-1";
  std::optional<std::string> boundJid;  // answers every bind with this address
  enum class LegacySession { Absent, Optional, Required } session = LegacySession::Absent;
  std::optional<std::string> streamErrorOnHeader;  // instead of features
  int stallAtWrite = 0;  // stop answering at this client write (1-based); 0 never
};

class FakeServer {
 public:
  FakeServer(std::shared_ptr<zelltest::MemoryWire> wire, FakeServerOptions options);
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // What the client did, for assertions once negotiation has returned.
  std::vector<std::string> attempts;  // "SCRAM-SHA-1-PLUS p=tls-exporter", "SCRAM-SHA-1 n", "PLAIN"
  std::optional<std::string> requestedResource;  // "" for a bind without a resource
  bool sessionRequested = false;
  std::vector<std::string> headers;  // the client's stream headers

 private:
  void OnClientWrite(std::string_view bytes);
  void OnHeader(std::string_view header);
  void OnAuth(std::string_view mechanism, std::string_view payload);
  void OnResponse(std::string_view payload);
  void OnIq(std::string_view iq);
  void Refuse(std::string_view condition);
  bool Offers(std::string_view mechanism) const;

  std::shared_ptr<zelltest::MemoryWire> wire_;
  FakeServerOptions options_;
  int writes_ = 0;
  bool authenticated_ = false;
  // The SCRAM exchange in progress.
  enum class Scram { None, AwaitFinal, AwaitEmpty } scram_ = Scram::None;
  std::string gs2Header_;
  std::string expectedBinding_;
  std::string clientFirstBare_;
  std::string serverFirst_;
  std::string nonce_;
};

}  // namespace xmpp::testing
