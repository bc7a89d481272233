// Fuzzes the stream parser with arbitrary bytes fed in two or three reads,
// and checks that the same bytes in one read give the same events (holding
// back, skipping and resuming do not depend on the read boundaries). Checks
// the writer too: every stanza read is written out and must read back,
// inside a fresh stream, as the same tree.
// Entry points checked at exit (support/entry_points.h): a stanza read, and
// a stanza over the size limit skipped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/entry_points.h"
#include "xmpp/xml/parser.h"
#include "xmpp/xml/writer.h"

namespace {

using namespace xmpp::xml;

enum Point : std::size_t { kStanza, kOversize };
fuzz::EntryPoints reached{"stanza read", "over-size stanza skipped"};

// Every node, namespace and attribute, so a difference anywhere shows.
void Dump(std::string& out, ElementView e) {
  out += '{';
  out += e.Namespace();
  out += e.NoNamespace() ? "}!" : "}";
  out += e.Name();
  for (const AttrView& a : e.Attrs()) {
    out += " [";
    out += a.ns;
    out += ']';
    out += a.name;
    out += '=';
    out += a.value;
  }
  out += '(';
  for (const NodeView& n : e.Nodes()) {
    if (n.IsElement()) {
      Dump(out, n.AsElement());
    } else {
      out += '\'';
      out += n.Text();
      out += '\'';
    }
  }
  out += ')';
}

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// Writes the stanza and reads it back under the same default namespace.
void CheckRoundTrip(const Stanza& stanza, const std::string& defaultNs) {
  const std::string xml = stanza.ToXml(defaultNs);
  std::string stream = "<s:s xmlns:s='http://etherx.jabber.org/streams'";
  if (!defaultNs.empty()) {
    stream += " xmlns=\"";
    AppendEscapedAttr(stream, defaultNs);
    stream += '"';
  }
  stream += '>';
  stream += xml;

  ParserLimits generous;
  generous.maxStanzaBytes = 64u << 20;
  generous.maxDepth = 1000;
  generous.maxAttributes = 100000;
  StreamParser again(generous);
  if (auto r = again.Feed(stream); !r) Fail("written stanza does not parse", xml, r.error().text());
  std::optional<StreamEvent> open = again.Next();
  std::optional<StreamEvent> back = again.Next();
  if (!open || !back || !std::holds_alternative<Stanza>(*back)) Fail("written stanza not read back", xml, "");
  std::string before, after;
  Dump(before, stanza.Root());
  Dump(after, std::get<Stanza>(*back).Root());
  if (before != after) Fail("written stanza reads back differently", before, after);
}

struct Run {
  std::string events;
  bool failed = false;
};

// Every event of `pieces` fed in turn, and whether the parser failed.
Run Events(const ParserLimits& limits, std::initializer_list<std::string_view> pieces) {
  StreamParser parser(limits);
  Run run;
  std::string& out = run.events;
  for (std::string_view piece : pieces) {
    auto fed = parser.Feed(piece);
    while (auto event = parser.Next()) {
      if (auto* stanza = std::get_if<Stanza>(&*event)) {
        Dump(out, stanza->Root());
      } else if (std::holds_alternative<SkippedStanza>(*event)) {
        // That a stanza was skipped does not depend on the reads; what its
        // report can say does: a start tag split across reads is judged by
        // the markup scanner, which reads no attributes, and a stanza over
        // two limits meets first the one its bytes reach first.
        out += "skipped";
      } else {
        out += std::holds_alternative<StreamOpen>(*event) ? "open" : "close";
      }
      out += '\n';
    }
    if (!fed) {
      run.failed = true;
      break;
    }
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first three bytes choose where the reads split and the size limit
  // (as little as 128 bytes, so the skip of an over-size stanza is reached
  // by small inputs); the rest is the stream.
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::size_t cut1 = data[0] % (input.size() + 1);
  const std::size_t cut2 = cut1 + data[1] % (input.size() - cut1 + 1);
  ParserLimits limits;
  limits.maxStanzaBytes = 128 + std::size_t{data[2] % 64u} * 256;
  limits.maxDepth = 16;
  limits.maxAttributes = 32;

  StreamParser parser(limits);
  std::string defaultNs;
  const std::string_view pieces[] = {input.substr(0, cut1), input.substr(cut1, cut2 - cut1), input.substr(cut2)};
  // A token held back across reads is judged when it ends, so an error may
  // show later in one run than in the other: the events up to it agree.
  const Run whole = Events(limits, {input});
  const Run split = Events(limits, {pieces[0], pieces[1], pieces[2]});
  const bool agree = whole.failed || split.failed ? whole.events.starts_with(split.events) ||
                                                        split.events.starts_with(whole.events)
                                                  : whole.events == split.events;
  if (!agree) Fail("events depend on the read boundaries", whole.events, split.events);
  for (std::string_view piece : pieces) {
    auto fed = parser.Feed(piece);
    while (auto event = parser.Next()) {
      if (auto* open = std::get_if<StreamOpen>(&*event)) defaultNs = open->defaultNs;
      if (auto* skipped = std::get_if<SkippedStanza>(&*event)) {
        if (skipped->reason.starts_with("stanza larger than the limit")) reached.Hit(kOversize);
      }
      if (auto* stanza = std::get_if<Stanza>(&*event)) {
        reached.Hit(kStanza);
        CheckRoundTrip(*stanza, defaultNs);
        // The other serialisations must not trip on anything either.
        (void)stanza->Root().InnerXml();
        (void)stanza->MemoryBytes();
      }
    }
    if (!fed) {
      // A failed parser stays failed with the same error.
      auto again = parser.Feed("<x/>");
      if (again || again.error().text() != fed.error().text()) Fail("error not sticky", fed.error().text(), "");
      break;
    }
  }
  return 0;
}
