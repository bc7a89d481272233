// Fuzzes stream negotiation against a scripted server: the input is the
// server's side, one answer per client write, answers separated by a NUL
// byte. In an answer "{id}" becomes the id of the client's last request,
// "{nonce}" the client's SCRAM nonce, "{b64:...}" the base64 of what it
// encloses and "{v}" the SCRAM-SHA-1 server signature of the exchange so
// far (a "{b64:r=...}" is the server's first message), so a script can get
// past the nonce check and the client's check of the server's final message.
// Negotiation must end, with a session or an error, whatever the server says.
// Entry points checked at exit (support/entry_points.h): a resource binding
// request written, a session establishment request written, a session made
// (the binding's answer taken by AwaitIqResponse), and one made after SCRAM
// (the server's signature checked).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/base64.h"
#include "support/entry_points.h"
#include "support/memory_transport.h"
#include "support/scram_server.h"
#include "support/written.h"
#include "xmpp/session.h"

namespace {

enum Point : std::size_t { kBindAsked, kSessionAsked, kMade, kScramMade };
fuzz::EntryPoints reached{"resource binding requested", "session establishment requested", "session made",
                          "session made after SCRAM"};

// The SASL payload of `written` when it is an element `name` (auth or
// response), decoded; empty otherwise.
std::string SaslPayload(std::string_view written, std::string_view name) {
  const auto open = written.find(name);
  if (open == std::string_view::npos || open == 0 || written[open - 1] != '<') return {};
  const auto start = written.find('>', open);
  const auto end = start == std::string_view::npos ? start : written.find('<', start);
  if (end == std::string_view::npos) return {};
  return fuzz::FromBase64(written.substr(start + 1, end - start - 1));
}

// What a scripted server needs of the exchange so far.
struct Exchange {
  std::string id;               // of the client's last request
  std::string nonce;            // the client's SCRAM nonce
  std::string clientFirstBare;  // "n=user,r=nonce"
  std::string serverFirst;      // the last "r=...,s=...,i=..." the script sent
  std::string clientFinal;      // the client's final message without its proof

  void Read(std::string_view written) {
    if (auto i = fuzz::AttrValue(written, "id"); !i.empty()) id = i;
    // Behind the GS2 header "flag,authzid,".
    if (auto first = SaslPayload(written, "auth"); !first.empty()) {
      const auto comma = first.find(',');
      const auto second = comma == std::string::npos ? comma : first.find(',', comma + 1);
      clientFirstBare = second == std::string::npos ? std::string() : first.substr(second + 1);
      const auto r = clientFirstBare.find(",r=");
      nonce = r == std::string::npos ? std::string() : clientFirstBare.substr(r + 3);
    }
    if (auto final = SaslPayload(written, "response"); !final.empty()) {
      clientFinal = final.substr(0, final.find(",p="));
    }
  }

  // The value of `key` ("s", "i") in the server's first message.
  std::string ServerFirstValue(std::string_view key) const {
    for (std::size_t at = 0; at < serverFirst.size();) {
      const auto end = std::min(serverFirst.find(',', at), serverFirst.size());
      const std::string_view field = std::string_view(serverFirst).substr(at, end - at);
      if (field.size() > key.size() && field.starts_with(key) && field[key.size()] == '=') {
        return std::string(field.substr(key.size() + 1));
      }
      at = end + 1;
    }
    return {};
  }

  // The signature a server knowing the password ends the exchange with.
  std::string Verifier() const {
    const std::string count = ServerFirstValue("i");
    int iterations = 0;
    for (char c : count) {
      if (c < '0' || c > '9' || iterations > 100000) return {};
      iterations = iterations * 10 + (c - '0');
    }
    return fuzz::ScramSha1ServerSignature(kPassword, ServerFirstValue("s"), iterations,
                                          clientFirstBare + "," + serverFirst + "," + clientFinal);
  }

  static constexpr std::string_view kPassword = "s3cret pass";
};

// Where the brace opened before `from` closes, past the placeholders inside.
std::size_t ClosingBrace(std::string_view text, std::size_t from) {
  int depth = 1;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

std::string Fill(std::string_view answer, Exchange& exchange) {
  std::string out;
  for (std::size_t i = 0; i < answer.size();) {
    if (answer.substr(i, 4) == "{id}") {
      out += exchange.id;
      i += 4;
    } else if (answer.substr(i, 7) == "{nonce}") {
      out += exchange.nonce;
      i += 7;
    } else if (answer.substr(i, 3) == "{v}") {
      out += exchange.Verifier();
      i += 3;
    } else if (answer.substr(i, 5) == "{b64:") {
      const auto close = ClosingBrace(answer, i + 5);
      if (close == std::string_view::npos) {
        out += answer.substr(i);
        break;
      }
      const std::string inner = Fill(answer.substr(i + 5, close - i - 5), exchange);
      if (inner.starts_with("r=")) exchange.serverFirst = inner;
      out += fuzz::Base64(inner);
      i = close + 1;
    } else {
      out += answer[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> answers;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at; (at = input.find('\0')) != std::string_view::npos; input.remove_prefix(at + 1)) {
    answers.push_back(input.substr(0, at));
  }
  answers.push_back(input);

  // A read with nothing scripted ends the stream: the server has no more to say.
  std::size_t next = 0;
  Exchange exchange;
  auto fake = zelltest::MakeMemoryConnection(false);
  for (std::string type : {"tls-unique", "tls-exporter", "tls-server-end-point"}) {
    fake.wire->SetChannelBinding(type, "binding data for " + type);
  }
  fake.wire->LimitReads(4096);
  fake.wire->InjectEnd();
  // The responder runs on this thread, inside the transport's writes.
  zelltest::MemoryWire* wire = fake.wire.get();
  wire->OnWrite([&, wire](std::string_view written) {
    exchange.Read(written);
    if (written.find("xmpp-bind") != std::string_view::npos) reached.Hit(kBindAsked);
    if (written.find("xmpp-session") != std::string_view::npos) reached.Hit(kSessionAsked);
    if (next < answers.size()) wire->Inject(Fill(answers[next++], exchange));
  });
  xmpp::StreamConfig config;
  config.from = xmpp::Jid::Parse("juliet@example.org").value();
  config.password = std::string(Exchange::kPassword);
  config.negotiationTimeout = std::chrono::seconds(2);
  auto session = xmpp::Negotiate(xmpp::Context::Background(), std::move(fake.connection), std::move(config));
  if (session) {
    reached.Hit(kMade);
    if ((*session)->Info().mechanism.starts_with("SCRAM")) reached.Hit(kScramMade);
    (*session)->Close();
  }
  return 0;
}
