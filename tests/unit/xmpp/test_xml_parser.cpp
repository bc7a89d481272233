// The stream parser: events, chunking, restricted XML, limits and errors.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "xmpp/xml/parser.h"
#include "xmpp/xml/writer.h"

namespace xmpp::xml {
namespace {

// Turns each parser event into a line of text and compares whole runs, so the same input can be
// checked under many splits and limits. ParseInPieces feeds the input, collects the events after
// each feed through Describe and Dump, and stops at the first error; Parse does the same in one
// feed. Tests that care about when an event appears, about memory or about work counters drive
// StreamParser directly. This header opens the stream and leaves it open; Stream() adds stanzas
// and the closing tag.
constexpr std::string_view kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' from='example.org' version='1.0' xml:lang='en'>";

// A tree dump that shows every node (so merged or split text is visible),
// namespaces and attributes in order.
void Dump(std::string& out, ElementView e) {
  // The "(none)" mark comes from NoNamespace(), so an element under xmlns='' reads "{(none)}empty"
  // and cannot pass for one that inherited a namespace.
  out += "{" + std::string(e.Namespace()) + (e.NoNamespace() ? "(none)" : "") + "}" + std::string(e.Name());
  for (const AttrView& a : e.Attrs()) {
    out += " [" + std::string(a.ns) + "]" + std::string(a.name) + "=" + std::string(a.value);
  }
  out += "(";
  for (const NodeView& n : e.Nodes()) {
    if (n.IsElement()) {
      Dump(out, n.AsElement());
    } else {
      out += "'" + std::string(n.Text()) + "'";
    }
  }
  out += ")";
}

std::string Dump(const Stanza& s) {
  std::string out;
  Dump(out, s.Root());
  return out;
}

// Every event as text, for comparing runs.
std::string Describe(const StreamEvent& event) {
  // The alternatives are tried in turn and whatever is left is reported as "close". A new kind of
  // event would also read as "close" until it gets its own branch here.
  if (const auto* open = std::get_if<StreamOpen>(&event)) {
    std::string out = "open {" + open->ns + "}" + open->name + " default=" + open->defaultNs;
    for (const auto& [k, v] : open->attrs) out += " " + k + "=" + v;
    return out;
  }
  if (const auto* stanza = std::get_if<Stanza>(&event)) return "stanza " + Dump(*stanza);
  if (const auto* skipped = std::get_if<SkippedStanza>(&event)) {
    // The sender is optional: without one the line goes straight from the name to the colon, as in
    // "skipped message: ...".
    return "skipped " + skipped->name + (skipped->from ? " from " + *skipped->from : "") + ": " + skipped->reason;
  }
  return "close";
}

// Events and error are kept side by side, because a run that fails still has the events that came
// before the failure.
struct Outcome {
  std::vector<std::string> events;
  std::optional<Error> error;
};

// Cuts are offsets into the input, in ascending order and not past its end. For 10 bytes and cuts
// {3} the feeds are bytes 0 to 2 and 3 to 9. A cut at 0 or at the size makes one feed empty, which
// the parser has to accept.
Outcome ParseInPieces(std::string_view input, const std::vector<std::size_t>& cuts, ParserLimits limits = {}) {
  StreamParser parser(limits);
  Outcome run;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  for (std::size_t to : ends) {
    // The result is held back until the events are drained, so stanzas completed earlier in a
    // failing piece still reach the outcome.
    auto fed = parser.Feed(input.substr(from, to - from));
    while (auto e = parser.Next()) run.events.push_back(Describe(*e));
    if (!fed) {
      run.error = fed.error();
      break;
    }
    from = to;
  }
  return run;
}

Outcome Parse(std::string_view input, ParserLimits limits = {}) { return ParseInPieces(input, {}, limits); }

std::string Stream(std::string_view stanzas) { return std::string(kHeader) + std::string(stanzas) + "</stream:stream>"; }

// Packs the features that a split could disturb into one stream: multi-byte characters, named and
// numeric references, CDATA, a CR LF pair, prefixed names, an undeclared default namespace and
// whitespace between stanzas.
const std::string kSample = Stream(
    "<message to='room@muc.example.org' type='groupchat' id='m1' xml:lang='de'>"
    "<body>caf\xC3\xA9 &amp; &lt;tea&gt; &#65;&#x1F600; &apos;&quot;<![CDATA[<raw>]]>\r\nend</body>"
    "<stanza-id xmlns='urn:xmpp:sid:0' id='x&amp;y' by='room@muc.example.org'/>"
    "<reply xmlns='urn:xmpp:reply:0' to='a@b/c' id='r1'/>"
    "<x xmlns:p='urn:p' p:flag='1' plain='2'><p:inner p:a='&#9;t'/>mixed<b>bold</b>tail</x>"
    "</message>\n  \n"
    "<presence from='room@muc.example.org/nick'><x xmlns='http://jabber.org/protocol/muc#user'>"
    "<item affiliation='none' role='participant'/></x><empty xmlns=''/></presence> "
    "<iq type='get' id='q1'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>");

TEST(StreamParser, EventsOfASampleStream) {
  const Outcome run = Parse(kSample);
  ASSERT_FALSE(run.error) << run.error->text();
  ASSERT_EQ(run.events.size(), 5u);
  // Namespace declarations are not listed among the attributes; the default namespace is reported
  // by itself.
  EXPECT_EQ(run.events[0],
            "open {http://etherx.jabber.org/streams}stream default=jabber:client id=s1 from=example.org version=1.0 "
            "xml:lang=en");
  // References, CDATA and plain text around them come out as one text node, and CR LF becomes a
  // single LF. The unprefixed attribute "plain" has no namespace although its element has one,
  // since a default namespace does not apply to attributes. "&#9;" in a value stays a real tab.
  EXPECT_EQ(run.events[1],
            "stanza {jabber:client}message []to=room@muc.example.org []type=groupchat []id=m1 "
            "[http://www.w3.org/XML/1998/namespace]lang=de("
            "{jabber:client}body('caf\xC3\xA9 & <tea> A\xF0\x9F\x98\x80 \'\"<raw>\nend')"
            "{urn:xmpp:sid:0}stanza-id []id=x&y []by=room@muc.example.org()"
            "{urn:xmpp:reply:0}reply []to=a@b/c []id=r1()"
            "{jabber:client}x [urn:p]flag=1 []plain=2({urn:p}inner [urn:p]a=\tt()'mixed'{jabber:client}b('bold')'tail'))");
  // The item inherits its parent's namespace, while xmlns='' takes the next child out of
  // jabber:client.
  EXPECT_EQ(run.events[2],
            "stanza {jabber:client}presence []from=room@muc.example.org/nick("
            "{http://jabber.org/protocol/muc#user}x({http://jabber.org/protocol/muc#user}item []affiliation=none "
            "[]role=participant()){(none)}empty())");
  EXPECT_EQ(run.events[3], "stanza {jabber:client}iq []type=get []id=q1({http://jabber.org/protocol/disco#info}query())");
  EXPECT_EQ(run.events[4], "close");
}

TEST(StreamParser, SameEventsWhereverTheInputIsSplit) {
  const Outcome whole = Parse(kSample);
  // Runs from 0 to the full size inclusive, so cuts fall inside names, references, UTF-8 sequences
  // and the CR LF pair.
  for (std::size_t cut = 0; cut <= kSample.size(); ++cut) {
    const Outcome split = ParseInPieces(kSample, {cut});
    ASSERT_FALSE(split.error) << "cut at " << cut << ": " << split.error->text();
    ASSERT_EQ(split.events, whole.events) << "cut at " << cut;
  }
  // Offsets 1 to size - 1; ParseInPieces appends the size itself, so each feed holds exactly one
  // byte.
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < kSample.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(ParseInPieces(kSample, everyByte).events, whole.events);
}

TEST(StreamParser, HandsOutAStanzaAsSoonAsItsEndTagIsIn) {
  StreamParser parser;
  // Stops in the middle of the end tag: the stream header can be handed out, the stanza cannot
  // yet. The four bytes fed next complete it, with no need for anything after them.
  ASSERT_TRUE(parser.Feed(std::string(kHeader) + "<message><body>hi</body></mess"));
  ASSERT_TRUE(std::holds_alternative<StreamOpen>(*parser.Next()));
  EXPECT_FALSE(parser.Next());
  ASSERT_TRUE(parser.Feed("age>"));
  auto event = parser.Next();
  ASSERT_TRUE(event && std::holds_alternative<Stanza>(*event));
  EXPECT_EQ(std::get<Stanza>(*event).Root().Child("body")->Text(), "hi");
}

TEST(StreamParser, OrderlyCloseAndAHeaderWithoutDeclaration) {
  // The line break after the closing tag is accepted, whereas an element there is refused as junk
  // in the malformed cases below.
  const Outcome run = Parse("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:server'>"
                        "</stream:stream>\n");
  ASSERT_FALSE(run.error) << run.error->text();
  ASSERT_EQ(run.events.size(), 2u);
  EXPECT_EQ(run.events[0], "open {http://etherx.jabber.org/streams}stream default=jabber:server");
  EXPECT_EQ(run.events[1], "close");
}

TEST(StreamParser, RefusesRestrictedXml) {
  struct Case {
    const char* name;
    std::string input;
  };
  // An undefined entity counts as restricted XML, not as malformed: without a DTD only the five
  // predefined names can be used, and those pass in kSample.
  const Case cases[] = {
      {"doctype", "<!DOCTYPE stream:stream>" + Stream("")},
      {"internal subset with an entity", "<!DOCTYPE s [<!ENTITY x 'boom'>]><s>&x;</s>"},
      {"processing instruction in a stanza", Stream("<message><?php echo 1 ?></message>")},
      {"processing instruction before the root", "<?target data?>" + Stream("")},
      {"comment in a stanza", Stream("<message><!-- hello --></message>")},
      {"comment between stanzas", Stream("<message/><!-- x --><message/>")},
      {"undefined entity", Stream("<message><body>&nbsp;</body></message>")},
      {"undefined entity in an attribute", Stream("<message id='&foo;'/>")},
  };
  for (const Case& c : cases) {
    const Outcome run = Parse(c.input);
    ASSERT_TRUE(run.error) << c.name;
    EXPECT_EQ(run.error->code(), Errc::XmlRestricted) << c.name << ": " << run.error->text();
  }
}

TEST(StreamParser, RefusesMalformedXmlWithPosition) {
  struct Case {
    const char* name;
    std::string input;
    const char* text;
  };
  const Case cases[] = {
      {"mismatched tag", Stream("<message>\n<body></message>"), "line 2"},
      {"unbound prefix", Stream("<message><p:x/></message>"), "unbound prefix p"},
      {"two colons", Stream("<message><a:b:c xmlns:a='u'/></message>"), "not a qualified name"},
      {"same attribute through two prefixes",
       Stream("<message xmlns:a='u' xmlns:b='u' a:x='1' b:x='2'/>"), "duplicate attribute"},
      {"undeclared prefix", Stream("<message xmlns:a=''/>"), "cannot be undeclared"},
      {"xml prefix rebound", Stream("<message xmlns:xml='urn:other'/>"), "xml"},
      {"xmlns prefix declared", Stream("<message xmlns:xmlns='urn:x'/>"), "xmlns"},
      {"junk after the stream", Stream("") + "<message/>", "junk"},
      {"foreign encoding", "<?xml version='1.0' encoding='ISO-8859-1'?>" + Stream(""), "encoding"},
  };
  for (const Case& c : cases) {
    const Outcome run = Parse(c.input);
    ASSERT_TRUE(run.error) << c.name;
    EXPECT_EQ(run.error->code(), Errc::Xml) << c.name << ": " << run.error->text();
    EXPECT_NE(run.error->text().find(c.text), std::string::npos) << c.name << ": " << run.error->text();
  }
}

// A stanza over a limit is skipped whole and the stream goes on with the
// next one, wherever the reads split the input.
TEST(StreamParser, SkipsAStanzaOverALimitAndGoesOn) {
  // Small enough for short inputs to cross. Depth counts the stanza itself: message, a and b make
  // 3, and a c inside them is the fourth level. Namespace declarations count as attributes, so
  // xmlns, xmlns:p, p:a and b make 4.
  ParserLimits limits;
  limits.maxStanzaBytes = 300;
  limits.maxDepth = 3;
  limits.maxAttributes = 3;
  const std::string fill(250, 'a');
  const std::string open = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
  // Follows every case. It comes out intact only if the parser found the exact end of the skipped
  // stanza, neither too early nor too late.
  const std::string next = "<iq type='get' id='n'/>";
  const std::string nextEvent = "stanza {jabber:client}iq []type=get []id=n()";
  const std::string size = "stanza larger than the limit of 300 bytes";
  const std::string depth = "elements nested deeper than the limit of 3";
  const std::string attrs = "element with more attributes than the limit of 3";
  struct Case {
    const char* name;
    std::string stanza;
    std::string event;  // of the stanza: "skipped ..." or its tree
  };
  // The "end tag only" case is sized by hand: its start tag takes 18 bytes, the body 263 and the
  // three empty elements 12, which gives 293. The 10 bytes of </message> bring it to 303, over the
  // limit of 300.
  const Case cases[] = {
      {"within every limit", "<message><a><b x='1' y='2'/></a><body>" + fill.substr(0, 150) + "</body></message>",
       "stanza {jabber:client}message({jabber:client}a({jabber:client}b []x=1 []y=2()){jabber:client}body('" +
           fill.substr(0, 150) + "'))"},
      {"text over the size", "<message from='a@b/c'><body>" + fill + fill + "</body></message>",
       "skipped message from a@b/c: " + size},
      {"over the size at its end tag only", "<message from='x'><body>" + fill + "</body><b/><b/><b/></message>",
       "skipped message from x: " + size},
      {"start tag over the size", "<message id='" + fill + fill + "'><body/></message>", "skipped message: " + size},
      // Its name is the local name, cut as much as a report keeps, however
      // the reads split it.
      {"start tag over the size, long prefixed name",
       "<p:message" + std::string(100, 'x') + " xmlns:p='jabber:client' id='" + fill + "'/>",
       "skipped message" + std::string(100, 'x') + ": " + size},
      {"nested too deep", "<message from='d'><a><b><c><d/></c></b><c/></a></message>",
       "skipped message from d: " + depth},
      {"nested too deep, empty there", "<message><a><b><c/></b></a></message>", "skipped message: " + depth},
      {"too many attributes on the stanza", "<message from='f' a='1' b='2' c='3'><body/></message>",
       "skipped message from f: " + attrs},
      {"too many attributes, empty stanza", "<presence from='p' a='1' b='2' c='3'/>",
       "skipped presence from p: " + attrs},
      {"too many attributes deeper", "<message from='g'><x a='1' b='2' c='3' d='4'/></message>",
       "skipped message from g: " + attrs},
      {"namespace declarations count", "<message from='h'><x xmlns='u' xmlns:p='v' p:a='1' b='2'/></message>",
       "skipped message from h: " + attrs},
      // The skipped part holds what looks like an end: none of it ends the stanza.
      {"markup inside values and CDATA",
       "<message from='m'><a><b><c/><d x='/>&gt;' y=\"'/>\"><![CDATA[</message>]]]></d></b></a>" + fill +
           "</message>",
       "skipped message from m: " + depth},
      {"same name nested", "<message from='s'><message><message><message/></message></message></message>",
       "skipped message from s: " + depth},
      {"prefixed names", "<s:message xmlns:s='jabber:client' from='q'><s:a><s:b><s:c/></s:b></s:a></s:message>",
       "skipped message from q: " + depth},
  };
  for (const Case& c : cases) {
    const std::string input = open + c.stanza + next + "</stream:stream>";
    const Outcome whole = Parse(input, limits);
    ASSERT_FALSE(whole.error) << c.name << ": " << whole.error->text();
    // Stream header, the stanza of the case, the stanza after it and the close.
    ASSERT_EQ(whole.events.size(), 4u) << c.name;
    EXPECT_EQ(whole.events[1], c.event) << c.name;
    EXPECT_EQ(whole.events[2], nextEvent) << c.name;
    // Each cut changes which read first crosses the limit. The reported name, sender and reason
    // must not depend on that, nor where the skip ends.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      const Outcome split = ParseInPieces(input, {cut}, limits);
      ASSERT_EQ(split.events, whole.events) << c.name << ", cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < input.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(ParseInPieces(input, everyByte, limits).events, whole.events) << c.name;
  }
}

// Unlike a stanza, the header cannot be skipped, because everything after it depends on it. Going
// over a limit there ends the stream with Errc::Limit.
TEST(StreamParser, StillRefusesTheStreamHeaderOverALimit) {
  ParserLimits limits;
  limits.maxStanzaBytes = 300;
  limits.maxAttributes = 3;
  const std::string fill(600, 'a');
  struct Case {
    const char* name;
    std::string input;
    const char* text;
  };
  // In the second case the namespace declaration and a, b and c make 4 attributes against a limit
  // of 3.
  const Case cases[] = {
      {"size", "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' a='" + fill + "'>",
       "stream header larger than the limit of 300 bytes"},
      {"attributes", "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' a='1' b='2' c='3'>",
       "element with more attributes than the limit of 3"},
  };
  for (const Case& c : cases) {
    // A piece as long as the input makes no cuts, so that round is a single feed. With 7, an input
    // of 20 bytes would be cut at 7 and 14.
    for (std::size_t piece : {c.input.size(), std::size_t{7}}) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = piece; at < c.input.size(); at += piece) cuts.push_back(at);
      const Outcome run = ParseInPieces(c.input, cuts, limits);
      ASSERT_TRUE(run.error) << c.name;
      EXPECT_EQ(run.error->code(), Errc::Limit) << c.name;
      EXPECT_EQ(run.error->text(), c.text) << c.name;
    }
  }
}

// Inside a skipped stanza only restricted or broken markup ends the stream.
TEST(StreamParser, RefusesRestrictedXmlInsideASkippedStanza) {
  ParserLimits limits;
  // The stanza itself is level 1, so <a> already starts the skip and the bad markup lies wholly in
  // the skipped part.
  limits.maxDepth = 1;
  struct Case {
    const char* name;
    std::string stanza;
    Errc code;
  };
  // The codes differ on purpose: comments and processing instructions are legal XML that a stream
  // may not use, while a markup declaration inside content or a '<' inside a tag is broken XML
  // anywhere.
  const Case cases[] = {
      {"comment", "<message><a><!-- x --></a></message>", Errc::XmlRestricted},
      {"processing instruction", "<message><a><?p x?></a></message>", Errc::XmlRestricted},
      {"markup declaration", "<message><a><!ELEMENT x ANY></a></message>", Errc::Xml},
      {"a tag inside a tag", "<message><a><b <c/></a></message>", Errc::Xml},
  };
  for (const Case& c : cases) {
    const Outcome run = Parse(Stream(c.stanza), limits);
    ASSERT_TRUE(run.error) << c.name;
    EXPECT_EQ(run.error->code(), c.code) << c.name << ": " << run.error->text();
  }
}

TEST(StreamParser, WhitespaceKeepalivesDoNotCountTowardsTheSizeLimit) {
  ParserLimits limits;
  limits.maxStanzaBytes = 200;
  StreamParser parser(limits);
  ASSERT_TRUE(parser.Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>"));
  // The spaces add up to 1000 bytes, five times the stanza limit, so counting them towards the
  // next stanza would make <message/> come out as skipped.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(parser.Feed(" ")) << i;
  ASSERT_TRUE(parser.Feed("<message/>"));
  ASSERT_TRUE(std::holds_alternative<StreamOpen>(*parser.Next()));
  auto event = parser.Next();
  ASSERT_TRUE(event && std::holds_alternative<Stanza>(*event));
}

// Text between stanzas is bounded from the stream header or the last
// stanza's start, however it is split: a flood of it is a broken stream, and
// each stanza, skipped ones too, starts the count again.
TEST(StreamParser, RefusesAFloodOfTextBetweenStanzas) {
  // The stanza limit lies between two of the cases: a body of 1500 spaces fits under 2000 and is
  // left alone, while an attribute of 2500 bytes makes its stanza a skipped one.
  ParserLimits limits;
  limits.maxBytesBetweenStanzas = 1000;
  limits.maxStanzaBytes = 2000;
  const std::string full(1000, ' ');
  const std::string over = full + "\n";
  struct Case {
    const char* name;
    std::string stanzas;
    bool refused;
  };
  // The second case carries four runs of exactly 1000 bytes and still passes, which shows that the
  // count starts again at each stanza and is no total for the stream.
  const Case cases[] = {
      {"up to the limit after the header", full + "<message/>", false},
      {"up to the limit after each stanza", full + "<a/>" + full + "<b/>" + full + "<c/>" + full, false},
      {"up to the limit after a skipped stanza", full + "<m a='" + std::string(2500, 'x') + "'/>" + full + "<b/>",
       false},
      {"inside a stanza", "<message><body>" + std::string(1500, ' ') + "</body></message>", false},
      {"one byte over after the header", over, true},
      {"one byte over after a stanza", "<a/>" + over + "<b/>", true},
      {"text that is not whitespace", "<a/>" + std::string(1001, 'x'), true},
  };
  for (const Case& c : cases) {
    const std::string input = Stream(c.stanzas);
    // Whole, byte by byte and in pieces of 97 bytes: a run of text spread over several reads must
    // be counted as one run.
    for (std::size_t piece : {input.size(), std::size_t{1}, std::size_t{97}}) {
      std::vector<std::size_t> cuts;
      for (std::size_t at = piece; at < input.size(); at += piece) cuts.push_back(at);
      const Outcome run = ParseInPieces(input, cuts, limits);
      if (!c.refused) {
        EXPECT_FALSE(run.error) << c.name << ": " << run.error->text();
        continue;
      }
      ASSERT_TRUE(run.error) << c.name << " in pieces of " << piece;
      EXPECT_EQ(run.error->code(), Errc::Limit) << c.name;
      EXPECT_EQ(run.error->text(), "more than 1000 bytes of text between stanzas") << c.name;
    }
  }
}

// A stanza that never ends is skipped for as long as it goes on, in memory
// that does not grow with it.
TEST(StreamParser, NeverEndingStanzaIsSkippedInBoundedMemory) {
  ParserLimits limits;
  limits.maxStanzaBytes = 4096;
  struct Case {
    const char* name;
    std::string start;
    std::string piece;
  };
  // Each input keeps a different construct open for good. The nesting case opens 100 elements with
  // each piece and never closes one, so even a small record per open level would add up.
  const Case cases[] = {
      {"start tag", "<message id='", std::string(1000, 'a')},
      {"text", "<message><body>", std::string(1000, 'b')},
      {"nesting", "<message>", [] {
         std::string s;
         for (int i = 0; i < 100; ++i) s += "<a x='1'>";
         return s;
       }()},
      {"one long read", "<message><body>", std::string(8 << 20, 'c')},
  };
  for (const Case& c : cases) {
    StreamParser parser(limits);
    ASSERT_TRUE(parser.Feed(std::string(kHeader) + c.start)) << c.name;
    // Past the limit: the skip has begun.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(parser.Feed(c.piece)) << c.name;
    // Taken after ten pieces, so that buffers which grow once and are then reused are already in
    // the baseline. The figure covers the heap of the whole process, not the parser alone.
    const std::size_t before = mallinfo2().uordblks;
    std::size_t fed = 0;
    while (fed < (32u << 20)) {
      ASSERT_TRUE(parser.Feed(c.piece)) << c.name;
      fed += c.piece.size();
    }
    const std::size_t after = mallinfo2().uordblks;
    // Keeping the input would add 32 MiB, 512 times the 64 KiB allowed here.
    EXPECT_LT(after, before + (64u << 10)) << c.name << ": heap grew by " << (after - before);
    // Shows that the bytes really went through the skip. Without this check, memory could stay
    // flat for some other reason.
    EXPECT_GE(parser.Work().skipped, fed) << c.name;
    // Only the stream header is reported: a skipped stanza gets its event when it ends, and this
    // one never does.
    ASSERT_TRUE(std::holds_alternative<StreamOpen>(*parser.Next())) << c.name;
    EXPECT_FALSE(parser.Next()) << c.name;
  }
}

// A long token trickling in by small reads, each of which could end a tag,
// costs work in proportion to its bytes: expat never scans it again from its
// start. The work counters are compared at two sizes.
TEST(StreamParser, WorkStaysLinearWhateverTheReadBoundaries) {
  struct Case {
    const char* name;
    std::string start;
    std::string unit;  // repeated to make the long token
    std::string end;
  };
  // The filler is picked so that a two-byte read often ends in '>' or a quote, which looks like
  // the end of a tag but is not.
  const Case cases[] = {
      {"attribute value with '>'", "<message id='", "a>", "'/>"},
      {"attribute value with quotes", "<message id=\"", "'>", "\"/>"},
      {"text with references", "<message><body>", "&amp;>", "</body></message>"},
      {"long reference name", "<message><body>&", "ab", ";</body></message>"},
      {"long end tag", "<message></message", "  ", ">"},
      {"CDATA", "<message><body><![CDATA[", "]>", "]]></body></message>"},
  };
  for (const Case& c : cases) {
    std::uint64_t perByte[2] = {};
    for (int round = 0; round < 2; ++round) {
      // Doubling the length is what separates linear from quadratic work: the cost per byte stays
      // the same in the first and doubles in the second.
      const std::size_t units = round == 0 ? 25'000 : 50'000;
      std::string token = c.start;
      for (std::size_t i = 0; i < units; ++i) token += c.unit;
      token += c.end;
      StreamParser parser;
      ASSERT_TRUE(parser.Feed(kHeader)) << c.name;
      Result<void> fed;
      // Stops at the first refused read, so the result tested below is that error and not the
      // answer to a later feed.
      for (std::size_t off = 0; off < token.size() && fed; off += 2) fed = parser.Feed(token.substr(off, 2));
      const ParserWork& work = parser.Work();
      if (std::string_view(c.name) == "long reference name") {
        // Not a defined entity: refused once it ends, not rescanned till then.
        ASSERT_FALSE(fed) << c.name;
      } else {
        ASSERT_TRUE(fed) << c.name << ": " << fed.error().text();
      }
      const std::uint64_t total = work.handed + work.rescanned + work.scanned;
      // With a unit of 2 bytes and 25,000 units the token has about 50,000 bytes, which allows
      // some 200,000 bytes of work. Scanning from the token's start at every two-byte read would
      // take about 625 million.
      EXPECT_LE(total, 4 * (token.size() + kHeader.size())) << c.name << ", " << units << " units";
      EXPECT_LE(work.rescanned, token.size() / 5) << c.name << ", " << units << " units";
      // Kept in thousandths of a byte, because whole-number division would hide small differences
      // between the two sizes.
      perByte[round] = total * 1000 / token.size();
    }
    // The longer token may cost at most a tenth more per byte: 2000 in the first round allows 2200
    // in the second.
    EXPECT_LE(perByte[1], perByte[0] + perByte[0] / 10) << c.name;
  }
}

TEST(StreamParser, StaysFailedWithTheSameError) {
  StreamParser parser;
  auto first = parser.Feed(Stream("<message><!-- no --></message>"));
  ASSERT_FALSE(first);
  // Takes out what was parsed before the failure, so that the last check can tell that nothing new
  // was added.
  while (parser.Next()) {
  }
  // A well-formed stanza is fed on purpose: the failure is final, and the input after it has no
  // influence on the answer.
  auto again = parser.Feed("<message/>");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), first.error().code());
  EXPECT_EQ(again.error().text(), first.error().text());
  EXPECT_FALSE(parser.Next());
}

// Writing each stanza and reading it back inside a stream gives the same tree.
TEST(StreamParser, RoundTripsThroughTheWriter) {
  StreamParser parser;
  ASSERT_TRUE(parser.Feed(kSample));
  std::vector<Stanza> stanzas;
  while (auto e = parser.Next()) {
    // Moved out because the event lives only for one turn of the loop, while the stanzas are
    // needed after it.
    if (auto* s = std::get_if<Stanza>(&*e)) stanzas.push_back(std::move(*s));
  }
  ASSERT_EQ(stanzas.size(), 3u);
  for (const Stanza& s : stanzas) {
    // The namespace given here is the default that Stream() declares around the text, so names
    // written without a prefix resolve to the same namespace when read back.
    const std::string xml = s.ToXml("jabber:client");
    const Outcome again = Parse(Stream(xml));
    ASSERT_FALSE(again.error) << xml << ": " << again.error->text();
    ASSERT_EQ(again.events.size(), 3u) << xml;
    // Trees are compared, not XML text, so the writer stays free in its choice of prefixes, quotes
    // and references.
    EXPECT_EQ(again.events[1], "stanza " + Dump(s)) << xml;
  }
}

}  // namespace
}  // namespace xmpp::xml
