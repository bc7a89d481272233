// Outbound replies: ReplyToEvent building, encoding and writing a reply
// through a real session whose transport is a memory sink.
//
// Counter: items_per_second (replies written).
#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>
#include <string>

#include "sdk/client.h"
#include "xmpp/session.h"
#include "xmpp/transport.h"

namespace {

// Keeps the byte count of everything written; reads never complete because
// the session is not served here.
class MemorySink : public xmpp::Transport {
 public:
  explicit MemorySink(std::size_t& written) : written_(written) {}
  asio::awaitable<xmpp::Result<std::size_t>> ReadSome(std::span<char>) override {
    co_return xmpp::Fail(xmpp::Errc::Closed, "write-only sink");
  }
  asio::awaitable<xmpp::Result<void>> Write(std::string_view bytes) override {
    sink_.assign(bytes);  // a copy into memory, as a socket buffer would take it
    written_ += bytes.size();
    co_return xmpp::Result<void>{};
  }
  asio::awaitable<xmpp::Result<void>> StartTls(const xmpp::TlsSettings&) override {
    co_return xmpp::Fail(xmpp::Errc::Tls, "no TLS");
  }
  bool Secure() const override { return false; }
  std::string TlsVersion() const override { return ""; }
  std::optional<std::string> ChannelBinding(std::string_view) const override { return std::nullopt; }
  void Close() override {}

 private:
  std::size_t& written_;
  std::string sink_;
};

sdk::XMPPChatMessage RoomMessage() {
  sdk::XMPPChatMessage m;
  m.From = xmpp::Jid::Parse("dev@conference.example.org/alice").value();
  m.To = xmpp::Jid::Parse("me@example.org/zell").value();
  m.Type = "groupchat";
  m.ID = "5d1c-77aa";
  m.Body = sdk::MakeShared<std::string>(
      "the meeting moved to three o'clock, please review the build & deploy after lunch\nthanks <3");
  m.StanzaID = sdk::MakeShared<sdk::StanzaID>(
      sdk::StanzaID{{}, "Rq0xO9Yk2YpQzFJ7nHqGJw", xmpp::Jid::Parse("dev@conference.example.org").value()});
  m.ParseReply();
  return m;
}

void BM_ReplyToEvent(benchmark::State& state) {
  std::size_t written = 0;
  auto io = std::make_unique<asio::io_context>();
  xmpp::Connection connection{std::move(io), std::make_unique<MemorySink>(written), false, "memory", {}};
  xmpp::SessionInfo info;
  info.bound = xmpp::Jid::Parse("me@example.org/zell").value();
  // This thread owns the session; each write runs its io_context until the
  // bytes are in the sink.
  auto session = xmpp::MakeSessionForTesting(std::move(connection), info);
  sdk::LoginInfo login;
  sdk::XmppClient client(login);
  client.Session.store(session);
  const auto original = RoomMessage();
  const std::string body = "sure, I will be there; can someone book the room?";
  for (auto _ : state) {
    if (!client.ReplyToEvent(original, body)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_reply"] = static_cast<double>(written) / static_cast<double>(state.iterations());
  client.Session.store(nullptr);
  session->Close();
}
BENCHMARK(BM_ReplyToEvent);

// The reply built, encoded and serialised into memory, without a session.
void BM_EncodeReply(benchmark::State& state) {
  const auto original = RoomMessage();
  const std::string body = "sure, I will be there; can someone book the room?";
  std::string sink;
  for (auto _ : state) {
    sink = sdk::Encode(sdk::MakeReply(original, body)).ToXml();
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeReply);

}  // namespace

BENCHMARK_MAIN();
