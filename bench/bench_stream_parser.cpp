// Stream parsing throughput and stanza memory, against expat alone.
//
// The input is a recorded-style stream of room messages (about 500 bytes each,
// with stanza-id, occupant-id and a few extension elements), fed in network
// sized reads. The same bytes are also run through a bare expat parser with
// empty callbacks; the ratio of the two rates is printed at the end, with the
// bytes a parsed stanza holds per wire byte (medians of the repetitions).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "xmpp/xml/parser.h"

namespace {

constexpr int kMessages = 100'000;
constexpr std::size_t kReadBytes = 16 * 1024;  // one TLS record's worth per read

struct Recording {
  std::string bytes;
  std::size_t stanzaWireBytes = 0;
};

std::string Hex(unsigned v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*x", width, v);
  return buf;
}

const Recording& Stream() {
  static const Recording recording = [] {
    Recording r;
    r.bytes =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "id='4f6c2b1e-91aa-4c55-a0d3-6b0f1e2d9c77' from='example.org' version='1.0' xml:lang='en'>";
    r.bytes.reserve(kMessages * 520);
    const char* words[] = {"hello", "everyone", "the", "build", "is", "green", "again", "&amp;", "shipping",
                           "tonight", "see", "https://example.org/log", "for", "details", "thanks", "&lt;3"};
    for (int i = 0; i < kMessages; ++i) {
      const auto u = static_cast<unsigned>(i);
      std::string body;
      for (unsigned w = u; body.size() < 30 + u % 50; w = w * 1103515245u + 12345u) {
        body += words[(w >> 16) % 16];
        body += ' ';
      }
      std::string m = "<message xml:lang='en' to='alice@example.org/zell-" + Hex(u % 7, 4) +
                      "' from='lounge@conference.example.org/user" + std::to_string(u % 97) +
                      "' type='groupchat' id='" + Hex(u * 2654435761u, 8) + Hex(u, 8) + "'><body>" + body +
                      "</body><stanza-id xmlns='urn:xmpp:sid:0' id='" + Hex(u * 40503u, 8) + "-" + Hex(u, 6) +
                      "' by='lounge@conference.example.org'/><occupant-id xmlns='urn:xmpp:occupant-id:0' id='" +
                      Hex(u % 97 * 7919u, 8) + "dGhpcyBpcyBhbiBvY2N1cGFudA=='/><origin-id xmlns='urn:xmpp:sid:0' id='" +
                      Hex(u * 69069u, 8) + "-" + Hex(u, 4) +
                      "'/><markable xmlns='urn:xmpp:chat-markers:0'/><active "
                      "xmlns='http://jabber.org/protocol/chatstates'/></message>";
      r.stanzaWireBytes += m.size();
      r.bytes += m;
    }
    r.bytes += "</stream:stream>";
    return r;
  }();
  return recording;
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

// expat tokenizing the recording with empty callbacks, made by `create`.
template <class Create>
void ExpatTokenize(benchmark::State& state, Create create) {
  const std::string& bytes = Stream().bytes;
  for (auto _ : state) {
    XML_Parser p = create();
    XML_SetElementHandler(p, &NoStart, &NoEnd);
    XML_SetCharacterDataHandler(p, &NoText);
    for (std::size_t off = 0; off < bytes.size(); off += kReadBytes) {
      const std::size_t n = std::min(kReadBytes, bytes.size() - off);
      if (XML_Parse(p, bytes.data() + off, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) {
        state.SkipWithError("expat failed");
        break;
      }
    }
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// expat alone, no namespace processing: the floor the parser is measured by.
void BM_ExpatTokenize(benchmark::State& state) {
  ExpatTokenize(state, [] { return XML_ParserCreate("UTF-8"); });
}
BENCHMARK(BM_ExpatTokenize)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);

// expat with namespace processing, for reference.
void BM_ExpatTokenizeNs(benchmark::State& state) {
  ExpatTokenize(state, [] { return XML_ParserCreateNS("UTF-8", '\x1F'); });
}
BENCHMARK(BM_ExpatTokenizeNs)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);

// The stream parser, handing every stanza out as a consumer would.
void BM_StreamParser(benchmark::State& state) {
  const Recording& rec = Stream();
  const std::string& bytes = rec.bytes;
  std::size_t stanzas = 0;
  std::size_t memory = 0;
  for (auto _ : state) {
    xmpp::xml::StreamParser parser;
    stanzas = 0;
    memory = 0;
    for (std::size_t off = 0; off < bytes.size(); off += kReadBytes) {
      const std::size_t n = std::min(kReadBytes, bytes.size() - off);
      if (!parser.Feed(std::string_view(bytes).substr(off, n))) {
        state.SkipWithError("parser failed");
        break;
      }
      while (auto event = parser.Next()) {
        if (const auto* stanza = std::get_if<xmpp::xml::Stanza>(&*event)) {
          ++stanzas;
          memory += stanza->MemoryBytes();
        }
      }
    }
  }
  if (stanzas != kMessages) state.SkipWithError("wrong number of stanzas");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["stanza_bytes_per_wire_byte"] = static_cast<double>(memory) / static_cast<double>(rec.stanzaWireBytes);
  state.counters["wire_bytes_per_stanza"] = static_cast<double>(rec.stanzaWireBytes) / kMessages;
}
BENCHMARK(BM_StreamParser)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);

// Both side by side on the same reads, each read timed for each and the
// order swapped from read to read: the ratio holds even when the machine's
// speed drifts during the run, which separate runs cannot promise.
void BM_PairedRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& bytes = Stream().bytes;
  double expatSeconds = 0;
  double parserSeconds = 0;
  for (auto _ : state) {
    XML_Parser expat = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(expat, &NoStart, &NoEnd);
    XML_SetCharacterDataHandler(expat, &NoText);
    xmpp::xml::StreamParser parser;
    std::size_t stanzas = 0;
    const auto runExpat = [&](std::string_view read) {
      const auto t0 = Clock::now();
      const bool ok = XML_Parse(expat, read.data(), static_cast<int>(read.size()), XML_FALSE) == XML_STATUS_OK;
      expatSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      return ok;
    };
    const auto runParser = [&](std::string_view read) {
      const auto t0 = Clock::now();
      const bool ok = parser.Feed(read).has_value();
      while (auto event = parser.Next()) {
        if (std::holds_alternative<xmpp::xml::Stanza>(*event)) ++stanzas;
      }
      parserSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      return ok;
    };
    bool ok = true;
    std::size_t k = 0;
    for (std::size_t off = 0; ok && off < bytes.size(); off += kReadBytes, ++k) {
      const std::string_view read = std::string_view(bytes).substr(off, kReadBytes);
      ok = k % 2 == 0 ? (runExpat(read) && runParser(read)) : (runParser(read) && runExpat(read));
    }
    XML_ParserFree(expat);
    if (!ok || stanzas != kMessages) state.SkipWithError("parse failed");
  }
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(bytes.size());
  state.counters["expat_MBps"] = total / expatSeconds / 1e6;
  state.counters["parser_MBps"] = total / parserSeconds / 1e6;
  state.counters["ratio"] = expatSeconds / parserSeconds;
}
BENCHMARK(BM_PairedRatio)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(10);

// A long start tag trickling in by 2-byte reads, each of which holds a '>'
// inside the attribute value: the rate must not fall as the tag grows.
void BM_TrickledStartTag(benchmark::State& state) {
  const auto valueBytes = static_cast<std::size_t>(state.range(0));
  std::string tag = "<message id='";
  for (std::size_t i = 0; i < valueBytes / 2; ++i) tag += "a>";
  tag += "'/>";
  const std::string_view header =
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
  for (auto _ : state) {
    xmpp::xml::StreamParser parser;
    bool ok = parser.Feed(header).has_value();
    for (std::size_t off = 0; ok && off < tag.size(); off += 2) {
      ok = parser.Feed(std::string_view(tag).substr(off, 2)).has_value();
    }
    std::size_t stanzas = 0;
    while (auto event = parser.Next()) stanzas += std::holds_alternative<xmpp::xml::Stanza>(*event) ? 1u : 0u;
    if (!ok || stanzas != 1) state.SkipWithError("trickled tag not parsed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tag.size()));
}
BENCHMARK(BM_TrickledStartTag)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Prints the usual table, then the figures the targets are stated in.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The median of the repetitions: the machine may be busy with other work.
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.run_name.function_name] = it->second.value / 1e6;
      if (it != run.counters.end() && run.run_name.function_name == "BM_TrickledStartTag") {
        trickled_.emplace_back(run.run_name.args, it->second.value / 1e6);
      }
      auto mem = run.counters.find("stanza_bytes_per_wire_byte");
      if (mem != run.counters.end()) memoryRatio_ = mem->second.value;
      if (auto r = run.counters.find("ratio"); r != run.counters.end()) paired_ = r->second.value;
      if (auto r = run.counters.find("expat_MBps"); r != run.counters.end()) pairedExpat_ = r->second.value;
      if (auto r = run.counters.find("parser_MBps"); r != run.counters.end()) pairedParser_ = r->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double expat = rates_["BM_ExpatTokenize"];
    const double expatNs = rates_["BM_ExpatTokenizeNs"];
    const double ours = rates_["BM_StreamParser"];
    std::printf("\nexpat tokenizing:             %8.1f MB/s\n", expat);
    std::printf("expat tokenizing, namespaces: %8.1f MB/s\n", expatNs);
    std::printf("stream parser:                %8.1f MB/s\n", ours);
    if (expat > 0) std::printf("stream parser / expat:        %8.3f (separate runs)\n", ours / expat);
    std::printf("side by side, read by read:   expat %.1f MB/s, stream parser %.1f MB/s\n", pairedExpat_,
                pairedParser_);
    std::printf("stream parser / expat:        %8.3f (side by side; target >= 0.75)\n", paired_);
    std::printf("stanza memory / wire bytes:   %8.3f (target <= 3)\n", memoryRatio_);
    std::printf("trickled start tag, 2-byte reads (flat when linear):");
    for (const auto& [bytes, rate] : trickled_) std::printf(" %s bytes %.2f MB/s;", bytes.c_str(), rate);
    std::printf("\n");
  }

 private:
  std::map<std::string, double> rates_;
  double memoryRatio_ = 0;
  double paired_ = 0;
  double pairedExpat_ = 0;
  double pairedParser_ = 0;
  std::vector<std::pair<std::string, double>> trickled_;
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the three runs are interleaved so that a change in the
  // machine's load falls on all of them alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave.data(), aggregates.data()});
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
