// The stream parser: events, chunking, restricted XML, limits and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmpp/xml/parser.h"
#include "xmpp/xml/writer.h"

namespace xmpp::xml {
namespace {

constexpr std::string_view kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' from='example.org' version='1.0' xml:lang='en'>";

// A tree dump that shows every node (so merged or split text is visible),
// namespaces and attributes in order.
void Dump(std::string& out, ElementView e) {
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
  if (const auto* open = std::get_if<StreamOpen>(&event)) {
    std::string out = "open {" + open->ns + "}" + open->name + " default=" + open->defaultNs;
    for (const auto& [k, v] : open->attrs) out += " " + k + "=" + v;
    return out;
  }
  if (const auto* stanza = std::get_if<Stanza>(&event)) return "stanza " + Dump(*stanza);
  return "close";
}

struct Outcome {
  std::vector<std::string> events;
  std::optional<Error> error;
};

Outcome ParseInPieces(std::string_view input, const std::vector<std::size_t>& cuts, ParserLimits limits = {}) {
  StreamParser parser(limits);
  Outcome run;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  for (std::size_t to : ends) {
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
  EXPECT_EQ(run.events[0],
            "open {http://etherx.jabber.org/streams}stream default=jabber:client id=s1 from=example.org version=1.0 "
            "xml:lang=en");
  EXPECT_EQ(run.events[1],
            "stanza {jabber:client}message []to=room@muc.example.org []type=groupchat []id=m1 "
            "[http://www.w3.org/XML/1998/namespace]lang=de("
            "{jabber:client}body('caf\xC3\xA9 & <tea> A\xF0\x9F\x98\x80 \'\"<raw>\nend')"
            "{urn:xmpp:sid:0}stanza-id []id=x&y []by=room@muc.example.org()"
            "{urn:xmpp:reply:0}reply []to=a@b/c []id=r1()"
            "{jabber:client}x [urn:p]flag=1 []plain=2({urn:p}inner [urn:p]a=\tt()'mixed'{jabber:client}b('bold')'tail'))");
  EXPECT_EQ(run.events[2],
            "stanza {jabber:client}presence []from=room@muc.example.org/nick("
            "{http://jabber.org/protocol/muc#user}x({http://jabber.org/protocol/muc#user}item []affiliation=none "
            "[]role=participant()){(none)}empty())");
  EXPECT_EQ(run.events[3], "stanza {jabber:client}iq []type=get []id=q1({http://jabber.org/protocol/disco#info}query())");
  EXPECT_EQ(run.events[4], "close");
}

TEST(StreamParser, SameEventsWhereverTheInputIsSplit) {
  const Outcome whole = Parse(kSample);
  for (std::size_t cut = 0; cut <= kSample.size(); ++cut) {
    const Outcome split = ParseInPieces(kSample, {cut});
    ASSERT_FALSE(split.error) << "cut at " << cut << ": " << split.error->text();
    ASSERT_EQ(split.events, whole.events) << "cut at " << cut;
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < kSample.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(ParseInPieces(kSample, everyByte).events, whole.events);
}

TEST(StreamParser, HandsOutAStanzaAsSoonAsItsEndTagIsIn) {
  StreamParser parser;
  ASSERT_TRUE(parser.Feed(std::string(kHeader) + "<message><body>hi</body></mess"));
  ASSERT_TRUE(std::holds_alternative<StreamOpen>(*parser.Next()));
  EXPECT_FALSE(parser.Next());
  ASSERT_TRUE(parser.Feed("age>"));
  auto event = parser.Next();
  ASSERT_TRUE(event && std::holds_alternative<Stanza>(*event));
  EXPECT_EQ(std::get<Stanza>(*event).Root().Child("body")->Text(), "hi");
}

TEST(StreamParser, OrderlyCloseAndAHeaderWithoutDeclaration) {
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

TEST(StreamParser, EnforcesEachLimitWithItsOwnText) {
  ParserLimits limits;
  limits.maxStanzaBytes = 300;
  limits.maxDepth = 3;
  limits.maxAttributes = 3;
  struct Case {
    const char* name;
    std::string input;
    bool refused;
    const char* text;
  };
  const std::string fill(250, 'a');
  const auto Stream = [](const std::string& stanzas) {
    return "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" + stanzas;
  };
  const Case cases[] = {
      {"stanza within the size", Stream("<message><body>" + fill + "</body></message>"), false, ""},
      {"stanza over the size", Stream("<message><body>" + fill + fill + "</body></message>"), true,
       "stanza larger than the limit of 300 bytes"},
      {"header over the size", "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' a='" + fill + fill + "'>",
       true, "stream header larger than the limit of 300 bytes"},
      {"depth at the limit", Stream("<message><a><b/></a></message>"), false, ""},
      {"depth over the limit", Stream("<message><a><b><c/></b></a></message>"), true,
       "elements nested deeper than the limit of 3"},
      {"attributes at the limit", Stream("<message xmlns='jabber:client' a='1' b='2'/>"), false, ""},
      {"attributes over the limit", Stream("<message xmlns='jabber:client' a='1' b='2' c='3'/>"), true,
       "element with more attributes than the limit of 3"},
  };
  for (const Case& c : cases) {
    const Outcome run = Parse(c.input, limits);
    if (!c.refused) {
      EXPECT_FALSE(run.error) << c.name << ": " << run.error->text();
      continue;
    }
    ASSERT_TRUE(run.error) << c.name;
    EXPECT_EQ(run.error->code(), Errc::Limit) << c.name;
    EXPECT_EQ(run.error->text(), c.text) << c.name;
  }
}

TEST(StreamParser, WhitespaceKeepalivesDoNotCountTowardsTheSizeLimit) {
  ParserLimits limits;
  limits.maxStanzaBytes = 200;
  StreamParser parser(limits);
  ASSERT_TRUE(parser.Feed("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>"));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(parser.Feed(" ")) << i;
  ASSERT_TRUE(parser.Feed("<message/>"));
}

TEST(StreamParser, NeverEndingInputIsCutOffNearTheLimit) {
  ParserLimits limits;
  limits.maxStanzaBytes = 4096;
  const std::string piece(1000, 'a');
  struct Case {
    const char* name;
    std::string start;
  };
  const Case cases[] = {
      {"start tag", "<message id='"},
      {"text", "<message><body>"},
  };
  for (const Case& c : cases) {
    StreamParser parser(limits);
    ASSERT_TRUE(parser.Feed(std::string(kHeader) + c.start));
    std::size_t fed = 0;
    Result<void> r;
    while ((r = parser.Feed(piece)) && fed < 10'000'000) fed += piece.size();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code(), Errc::Limit) << c.name;
    EXPECT_LE(fed, limits.maxStanzaBytes + 2 * piece.size()) << c.name;
  }
  // One large read is checked chunk by chunk.
  StreamParser parser(limits);
  auto r = parser.Feed(std::string(kHeader) + "<message><body>" + std::string(1 << 20, 'b'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), Errc::Limit);
}

TEST(StreamParser, StaysFailedWithTheSameError) {
  StreamParser parser;
  auto first = parser.Feed(Stream("<message><!-- no --></message>"));
  ASSERT_FALSE(first);
  while (parser.Next()) {
  }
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
    if (auto* s = std::get_if<Stanza>(&*e)) stanzas.push_back(std::move(*s));
  }
  ASSERT_EQ(stanzas.size(), 3u);
  for (const Stanza& s : stanzas) {
    const std::string xml = s.ToXml("jabber:client");
    const Outcome again = Parse(Stream(xml));
    ASSERT_FALSE(again.error) << xml << ": " << again.error->text();
    ASSERT_EQ(again.events.size(), 3u) << xml;
    EXPECT_EQ(again.events[1], "stanza " + Dump(s)) << xml;
  }
}

}  // namespace
}  // namespace xmpp::xml
