// Fuzzes stream negotiation against a scripted server: the input is the
// server's side, one answer per client write, answers separated by a NUL
// byte. In an answer "{id}" becomes the id of the client's last request,
// "{nonce}" the client's SCRAM nonce and "{b64:...}" the base64 of what it
// encloses, so a script can get past the nonce check to the server's final
// message. Negotiation must end, with a session or an error, whatever the
// server says.
// Entry points checked at exit (support/entry_points.h): a resource binding
// request written, a session establishment request written, and a session
// made (the binding's answer taken by AwaitIqResponse).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/base64.h"
#include "support/entry_points.h"
#include "support/memory_transport.h"
#include "support/written.h"
#include "xmpp/session.h"

namespace {

enum Point : std::size_t { kBindAsked, kSessionAsked, kMade };
fuzz::EntryPoints reached{"resource binding requested", "session establishment requested", "session made"};

// The client nonce from a SCRAM client-first message, if `written` holds one.
std::string ClientNonce(std::string_view written) {
  const auto open = written.find("<auth");
  if (open == std::string_view::npos) return {};
  const auto start = written.find('>', open);
  const auto end = written.find('<', start);
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  // The payload is base64 of "n,,n=user,r=nonce"; decode just enough.
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string decoded;
  unsigned bits = 0;
  int count = 0;
  for (char c : written.substr(start + 1, end - start - 1)) {
    const auto v = kAlphabet.find(c);
    if (v == std::string_view::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      decoded += static_cast<char>((bits >> count) & 0xff);
    }
  }
  const auto r = decoded.find(",r=");
  return r == std::string::npos ? std::string() : decoded.substr(r + 3);
}

std::string Fill(std::string_view answer, const std::string& nonce, const std::string& id) {
  std::string out;
  for (std::size_t i = 0; i < answer.size();) {
    if (answer.substr(i, 4) == "{id}") {
      out += id;
      i += 4;
    } else if (answer.substr(i, 7) == "{nonce}") {
      out += nonce;
      i += 7;
    } else if (answer.substr(i, 5) == "{b64:") {
      const auto close = answer.find('}', i);
      if (close == std::string_view::npos) {
        out += answer.substr(i);
        break;
      }
      out += fuzz::Base64(Fill(answer.substr(i + 5, close - i - 5), nonce, id));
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
  std::string nonce;
  std::string id;
  auto fake = zelltest::MakeMemoryConnection(false);
  for (std::string type : {"tls-unique", "tls-exporter", "tls-server-end-point"}) {
    fake.wire->SetChannelBinding(type, "binding data for " + type);
  }
  fake.wire->LimitReads(4096);
  fake.wire->InjectEnd();
  // The responder runs on this thread, inside the transport's writes.
  zelltest::MemoryWire* wire = fake.wire.get();
  wire->OnWrite([&, wire](std::string_view written) {
    if (auto n = ClientNonce(written); !n.empty()) nonce = n;
    if (auto i = fuzz::AttrValue(written, "id"); !i.empty()) id = i;
    if (written.find("urn:ietf:params:xml:ns:xmpp-bind") != std::string_view::npos) reached.Hit(kBindAsked);
    if (written.find("urn:ietf:params:xml:ns:xmpp-session") != std::string_view::npos) reached.Hit(kSessionAsked);
    if (next < answers.size()) wire->Inject(Fill(answers[next++], nonce, id));
  });
  xmpp::StreamConfig config;
  config.from = xmpp::Jid::Parse("juliet@example.org").value();
  config.password = "s3cret pass";
  config.negotiationTimeout = std::chrono::seconds(2);
  auto session = xmpp::Negotiate(xmpp::Context::Background(), std::move(fake.connection), std::move(config));
  if (session) {
    reached.Hit(kMade);
    (*session)->Close();
  }
  return 0;
}
