// Inbound room messages: stream parsing, routing, decoding and reply
// cutting of 100k recorded-like groupchat stanzas to a handler that does
// nothing, against expat merely tokenizing the same bytes; and the memory a
// decoded message holds compared with its wire size.
//
// Counters: items_per_second (stanzas). BM_InboundVsExpat prints, from one
// run that takes turns between the three, the stanza rates of expat
// (`expat_per_s`), of the stream parser alone (`parser_per_s`) and of the
// whole pipeline (`ours_per_s`); `ratio` is the pipeline's rate as a
// fraction of expat's, `parser_ratio` the parser's, and
// `allocs_per_stanza` the heap allocations the pipeline makes per stanza.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "sdk/client.h"
#include "sdk/output.h"
#include "xmpp/xml/parser.h"

// Live heap bytes, for the memory figure. Counting is switched on only
// around the decoding being measured.
static std::atomic<bool> gCounting{false};
static std::atomic<long long> gLive{0};
static std::atomic<long long> gAllocations{0};

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  if (gCounting.load(std::memory_order_relaxed)) {
    gLive += static_cast<long long>(malloc_usable_size(p));
    ++gAllocations;
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p != nullptr && gCounting.load(std::memory_order_relaxed)) {
    gLive -= static_cast<long long>(malloc_usable_size(p));
  }
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr int kStanzas = 100000;
constexpr std::size_t kChunk = 16 * 1024;  // what one socket read hands the parser
constexpr std::string_view kHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='example.org' id='s1' version='1.0' xml:lang='en'>";

// The words are pasted into the XML as they stand, so special characters must already be escaped
// here. The two entities also make the parsers decode references inside body text.
const char* const kWords[] = {"the",    "meeting", "moved",  "to",     "three",  "o'clock", "please", "review",
                              "build",  "&amp;",   "deploy", "after",  "lunch",  "&lt;3",   "thanks", "who",
                              "merged", "branch",  "main",   "tests",  "passed", "server",  "restart", "tonight"};
const char* const kNicks[] = {"alice", "bob", "carol", "dave", "eve", "mallory", "trent", "peggy"};

// Takes one draw from the generator per digit, so changing a length anywhere shifts the random
// choices of everything made after it.
std::string Hex(std::mt19937& rng, int n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) s += kDigits[rng() % 16];
  return s;
}

// A room message as a server relays it: stanza-id, occupant-id and a few
// other children; a fifth of them replies.
std::string MakeStanza(std::mt19937& rng) {
  const std::string nick = kNicks[rng() % 8];
  std::string body;
  // Between 80 and 200 bytes, counted with entities still escaped. The filling loop stops at the
  // first word that reaches the target, so a body can run up to 7 bytes past it: a 7-letter word
  // and its blank added at target - 1.
  const std::size_t target = 80 + rng() % 121;
  bool reply = rng() % 5 == 0;
  std::size_t quote = 0;
  if (reply) {
    body = std::string(kNicks[rng() % 8]) + " | TODO ago\n> earlier words here\n";
    // The index of the quote's closing newline, sent below as the end of the fallback range. With
    // the nick "alice" the quote is 38 bytes and this is 37. Bytes and characters agree here
    // because the quote is plain ASCII without entities; those can appear only in the words that
    // follow.
    quote = body.size() - 1;
  }
  while (body.size() < target) {
    body += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    body += ' ';
  }
  std::string s = "<message xmlns='jabber:client' type='groupchat' from='dev@conference.example.org/" + nick +
                  "' to='me@example.org/zell' id='" + Hex(rng, 8) + "-" + Hex(rng, 4) + "' xml:lang='en'>";
  s += "<body>" + body + "</body>";
  if (rng() % 3 == 0) s += "<origin-id xmlns='urn:xmpp:sid:0' id='" + Hex(rng, 16) + "'/>";
  s += "<stanza-id xmlns='urn:xmpp:sid:0' id='" + Hex(rng, 22) + "' by='dev@conference.example.org'/>";
  s += "<occupant-id xmlns='urn:xmpp:occupant-id:0' id='" + Hex(rng, 43) + "'/>";
  if (reply) {
    s += "<reply xmlns='urn:xmpp:reply:0' id='" + Hex(rng, 22) + "' to='dev@conference.example.org/bob'/>";
    s += "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='0' end='" +
         std::to_string(quote) + "'/></fallback>";
  }
  if (rng() % 2 == 0) s += "<markable xmlns='urn:xmpp:chat-markers:0'/>";
  if (rng() % 2 == 0) s += "<store xmlns='urn:xmpp:hints'/>";
  if (rng() % 4 == 0) s += "<x xmlns='jabber:x:oob'><url>https://files.example.org/" + Hex(rng, 12) + ".png</url></x>";
  if (rng() % 4 == 0) s += "<thread>" + Hex(rng, 12) + "</thread>";
  s += "</message>";
  return s;
}

// The same stanzas in two forms: separate, for the benchmarks that take a first few thousand or
// need one stanza's wire size, and joined, for those that read in chunks. The joined stream has no
// closing tag, like a connection that is still open.
struct Recording {
  std::vector<std::string> stanzas;
  std::string stream;  // header and every stanza
};

// Built on the first call and shared afterwards. The fixed seed gives the benchmarks identical
// input, and they call this ahead of their timing loops so that building it is not measured.
const Recording& TheRecording() {
  static const Recording r = [] {
    Recording out;
    std::mt19937 rng(42);
    out.stream = kHeader;
    for (int i = 0; i < kStanzas; ++i) {
      out.stanzas.push_back(MakeStanza(rng));
      out.stream += out.stanzas.back();
    }
    return out;
  }();
  return r;
}

void NoopStart(void*, const XML_Char*, const XML_Char**) {}
void NoopEnd(void*, const XML_Char*) {}
void NoopText(void*, const XML_Char*, int) {}

// The baseline. The namespace-aware parser is used so that expat resolves prefixes too, and the
// empty handlers keep the cost of the callbacks in. The chunks are those of Pipeline::Run; 40,000
// bytes would go in as 16,384, 16,384 and 7,232.
void ExpatTokenize(const std::string& bytes) {
  XML_Parser p = XML_ParserCreateNS(nullptr, '\x1F');
  XML_SetElementHandler(p, NoopStart, NoopEnd);
  XML_SetCharacterDataHandler(p, NoopText);
  for (std::size_t off = 0; off < bytes.size(); off += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - off);
    // No chunk is marked final, because the stream's root element stays open and expat would
    // report that as an error. A failure aborts, as a parse that stopped early would look fast.
    if (XML_Parse(p, bytes.data() + off, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) std::abort();
  }
  XML_ParserFree(p);
}

// A client whose handlers do nothing, as the library builds it.
struct Pipeline {
  sdk::LoginInfo login;
  std::unique_ptr<sdk::XmppClient> client;
  // Grows across runs and is not reset, so a check against it must multiply by the number of runs.
  std::size_t handled = 0;

  Pipeline() {
    login.User = "me@example.org/zell";
    login.DisplayName = "me";
    client = sdk::CreateClient(
                 login, [](sdk::XmppClient&, const sdk::XMPPChatMessage&) {},
                 [this](sdk::XmppClient&, std::shared_ptr<xmpp::MucChannel>, const sdk::XMPPChatMessage& m) {
                   handled += m.CleanedBody != nullptr;
                 },
                 [](sdk::XmppClient&, const xmpp::Jid&, sdk::ChatState) {},
                 [](sdk::XmppClient&, const xmpp::Jid&, const std::string&) {},
                 [](sdk::XmppClient&, const xmpp::Jid&, const std::string&) {})
                 .value();
    // As the program sets it.
    client->Options.roomUnknown = sdk::RoomUnknown::Delays;
    // The program's connection task writes the lines of one read at once.
    client->Multiplexer.SetReadHooks([] { sdk::HoldOutput(); }, [] { sdk::ReleaseOutput(); });
  }

  // As the session's reader does: the router hears of each read before its
  // stanzas are handed on and once they all are.
  void Run(const std::string& bytes) {
    const xmpp::Router& router = client->Multiplexer;
    xmpp::xml::StreamParser parser;
    for (std::size_t off = 0; off < bytes.size(); off += kChunk) {
      const std::size_t n = std::min(kChunk, bytes.size() - off);
      router.Reading();
      if (!parser.Feed(std::string_view(bytes).substr(off, n))) std::abort();
      while (auto event = parser.Next()) {
        if (auto* stanza = std::get_if<xmpp::xml::Stanza>(&*event)) {
          if (router.RouteMessage(stanza->Root())) std::abort();
        }
      }
      router.CaughtUp();
    }
  }
};

void BM_ExpatTokenize(benchmark::State& state) {
  const auto& rec = TheRecording();
  for (auto _ : state) ExpatTokenize(rec.stream);
  state.SetItemsProcessed(state.iterations() * kStanzas);
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(rec.stream.size()));
}
BENCHMARK(BM_ExpatTokenize)->Unit(benchmark::kMillisecond);

void BM_InboundRoute(benchmark::State& state) {
  const auto& rec = TheRecording();
  Pipeline pipeline;
  for (auto _ : state) pipeline.Run(rec.stream);
  // Over 5 iterations, for example, the handler must have counted 500,000 messages; otherwise the
  // rate would be for work that was not done.
  if (pipeline.handled != static_cast<std::size_t>(state.iterations()) * kStanzas) state.SkipWithError("lost stanzas");
  state.SetItemsProcessed(state.iterations() * kStanzas);
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(rec.stream.size()));
}
BENCHMARK(BM_InboundRoute)->Unit(benchmark::kMillisecond);

// The protocol layer's stream parser alone; returns the stanzas it handed out.
std::size_t ParseOnly(const std::string& bytes) {
  std::size_t stanzas = 0;
  xmpp::xml::StreamParser parser;
  for (std::size_t off = 0; off < bytes.size(); off += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - off);
    if (!parser.Feed(std::string_view(bytes).substr(off, n))) std::abort();
    while (auto event = parser.Next()) stanzas += std::holds_alternative<xmpp::xml::Stanza>(*event);
  }
  return stanzas;
}

// The parser alone, for locating the cost.
void BM_StreamParserOnly(benchmark::State& state) {
  const auto& rec = TheRecording();
  std::size_t stanzas = 0;
  for (auto _ : state) stanzas += ParseOnly(rec.stream);
  benchmark::DoNotOptimize(stanzas);
  state.SetItemsProcessed(state.iterations() * kStanzas);
}
BENCHMARK(BM_StreamParserOnly)->Unit(benchmark::kMillisecond);

// Decoding and cutting alone, on parsed stanzas, for locating the cost.
void BM_DecodeOnly(benchmark::State& state) {
  const auto& rec = TheRecording();
  std::vector<xmpp::xml::Stanza> parsed;
  xmpp::xml::StreamParser parser;
  (void)parser.Feed(kHeader);
  // All 10,000 stanzas are fed before the first event is taken, so the parser has to hold them
  // until the loop below drains it.
  for (std::size_t i = 0; i < 10000; ++i) (void)parser.Feed(rec.stanzas[i]);
  while (auto event = parser.Next()) {
    if (auto* s = std::get_if<xmpp::xml::Stanza>(&*event)) parsed.push_back(std::move(*s));
  }
  std::vector<xmpp::MessageHeader> headers;
  // Parsed ahead to keep header parsing out of the timing. Entry i belongs to parsed[i], and the
  // timed loop relies on the two staying in step.
  for (const auto& s : parsed) headers.push_back(xmpp::ParseMessageHeader(s.Root()).value());
  for (auto _ : state) {
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      sdk::XMPPChatMessage m;
      // The message is filled one base part at a time. The header is copied, not moved, because
      // the next iteration needs it again, so that copy is part of the time. ParseReply comes
      // last, when both parts are in place.
      static_cast<xmpp::MessageHeader&>(m) = headers[i];
      static_cast<sdk::ChatMessageBody&>(m) = sdk::DecodeChatMessageBody(parsed[i].Root(), headers[i]).value();
      m.ParseReply();
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(parsed.size()));
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

// The three in turn, on this thread's CPU clock, so the rates compare like
// with like even on a busy machine.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_InboundVsExpat(benchmark::State& state) {
  const auto& rec = TheRecording();
  Pipeline pipeline;
  double expat = 0, parser = 0, ours = 0;
  std::size_t parsed = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    ExpatTokenize(rec.stream);
    const double t1 = ThreadSeconds();
    parsed += ParseOnly(rec.stream);
    const double t2 = ThreadSeconds();
    pipeline.Run(rec.stream);
    const double t3 = ThreadSeconds();
    expat += t1 - t0;
    parser += t2 - t1;
    ours += t3 - t2;
  }
  const auto runs = static_cast<std::size_t>(state.iterations());
  if (parsed != runs * kStanzas || pipeline.handled != runs * kStanzas) state.SkipWithError("lost stanzas");
  // Once more, untimed, counting what the pipeline allocates.
  gAllocations = 0;
  gCounting = true;
  pipeline.Run(rec.stream);
  gCounting = false;
  const double n = static_cast<double>(kStanzas) * static_cast<double>(runs);
  state.counters["expat_per_s"] = n / expat;
  state.counters["parser_per_s"] = n / parser;
  state.counters["ours_per_s"] = n / ours;
  state.counters["parser_ratio"] = expat / parser;
  state.counters["ratio"] = expat / ours;
  state.counters["allocs_per_stanza"] = static_cast<double>(gAllocations.load()) / kStanzas;
}
BENCHMARK(BM_InboundVsExpat)->Unit(benchmark::kMillisecond)->Iterations(5);

// Heap held by a decoded and cut message plus the record itself, over its
// wire size.
void BM_DecodedMemory(benchmark::State& state) {
  const auto& rec = TheRecording();
  std::vector<xmpp::xml::Stanza> parsed;
  {
    xmpp::xml::StreamParser parser;
    (void)parser.Feed(kHeader);
    // The parser lives in its own block, so it is gone before any counting starts; the moved-out
    // stanzas outlive it.
    for (std::size_t i = 0; i < 2000; ++i) (void)parser.Feed(rec.stanzas[i]);
    while (auto event = parser.Next()) {
      if (auto* s = std::get_if<xmpp::xml::Stanza>(&*event)) parsed.push_back(std::move(*s));
    }
  }
  double worst = 0, sum = 0;
  for (auto _ : state) {
    worst = sum = 0;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      // Reset for each message, before counting is switched on, so one message's figure carries
      // nothing over from the last.
      gLive = 0;
      gCounting = true;
      {
        sdk::XMPPChatMessage m;
        // Unlike in BM_DecodeOnly, the header is parsed here, inside the counted region, because
        // its strings are part of what a message holds.
        static_cast<xmpp::MessageHeader&>(m) = xmpp::ParseMessageHeader(parsed[i].Root()).value();
        static_cast<sdk::ChatMessageBody&>(m) = sdk::DecodeChatMessageBody(parsed[i].Root()).value();
        m.ParseReply();
        // Read while the message is alive. Temporaries already freed have cancelled out, leaving
        // what it keeps on the heap; sizeof adds the record itself. With 300 bytes on the heap and
        // a 200-byte record, a 500-byte stanza would give a ratio of 1.0.
        const double held = static_cast<double>(gLive.load() + static_cast<long long>(sizeof m));
        const double ratio = held / static_cast<double>(rec.stanzas[i].size());
        worst = std::max(worst, ratio);
        sum += ratio;
        benchmark::DoNotOptimize(m);
      }
      gCounting = false;
    }
  }
  state.counters["mean_ratio"] = sum / static_cast<double>(parsed.size());
  state.counters["worst_ratio"] = worst;
}
BENCHMARK(BM_DecodedMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Every room message writes its diagnostic line; the terminal is not what
  // is measured.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  // Removes the flags the library knows from argv, so the check that follows sees just the
  // leftovers and stops on a mistyped one.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Results go to standard error, standard output being silenced.
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
