// Escaping, namespace declarations and the element model behind them.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "xmpp/xml/element.h"
#include "xmpp/xml/parser.h"
#include "xmpp/xml/writer.h"

namespace xmpp::xml {
namespace {

// Finishes a builder used in one expression.
Stanza Done(Builder& b) { return std::move(b).Finish(); }
// Takes a bare temporary such as Builder("message", "jabber:client"), which cannot bind to the
// Builder& overload. Inside, the named parameter is an lvalue again, so it needs its own std::move
// before Finish.
Stanza Done(Builder&& b) { return std::move(b).Finish(); }

// AppendEscapedText adds to the end of its argument, so a fresh string makes the result exactly
// the escaped input.
std::string Text(std::string_view in) {
  std::string out;
  AppendEscapedText(out, in);
  return out;
}
std::string AttrValue(std::string_view in) {
  std::string out;
  AppendEscapedAttr(out, in);
  return out;
}

TEST(XmlWriter, EscapesTextAndAttributes) {
  struct Case {
    const char* name;
    std::string in;
    std::string text;
    // Differs from text where a parser would alter a literal character in an attribute value: tab
    // and newline would be normalised to spaces, so they become &#9; and &#10;, and the double
    // quote would end the value. A carriage return is a reference in both columns, since a parser
    // turns a literal one into a newline.
    std::string attr;
  };
  // EF BF BD is U+FFFD, the replacement for input that XML cannot carry. An ill-formed sequence
  // gives one per rejected byte (C0 AF gives two, ED A0 80 three, F4 90 80 80 four), but a
  // truncated prefix such as E2 82 gives a single one, as does the well-formed but forbidden
  // U+FFFE. The control-character input is joined from pieces because a plain literal would end at
  // its NUL, and the split before "b" keeps that letter out of the hex escape.
  const Case cases[] = {
      {"plain", "hello", "hello", "hello"},
      {"markup", "a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
      {"cdata end", "]]>", "]]&gt;", "]]&gt;"},
      {"quotes", "\"x'", "\"x'", "&quot;x'"},
      {"white space", "a\tb\nc", "a\tb\nc", "a&#9;b&#10;c"},
      {"carriage return", "a\rb", "a&#13;b", "a&#13;b"},
      {"multi-byte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"control character", std::string("a\x01") + '\0' + "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
      {"stray byte", "a\xFFz", "a\xEF\xBF\xBDz", "a\xEF\xBF\xBDz"},
      {"truncated sequence", "a\xE2\x82", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"not a character", "\xEF\xBF\xBE", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.in), c.text) << c.name;
    EXPECT_EQ(AttrValue(c.in), c.attr) << c.name;
  }
}

TEST(XmlWriter, DeclaresNamespacesOnlyWhereTheyChange) {
  struct Case {
    const char* name;
    Stanza stanza;
    // The default namespace already in force where the element is written; an element in this
    // namespace needs no xmlns of its own.
    std::string_view scope;
    std::string xml;
  };
  // In "extension and back", x leaves the scope and declares urn:x, y inherits it silently, and
  // after two End calls body is back in the message's namespace and declares nothing. In "prefixed
  // attributes", urn:a gets ns1 and urn:b gets ns2 at first use, and the third attribute reuses
  // ns1 without a second declaration.
  Case cases[] = {
      {"no namespace takes the stream's", Done(Builder("message").Attr("type", "chat")), "jabber:client",
       "<message type=\"chat\"/>"},
      {"the stream's namespace", Done(Builder("message", "jabber:client")), "jabber:client", "<message/>"},
      {"another namespace", Done(Builder("iq", "jabber:server")), "jabber:client",
       "<iq xmlns=\"jabber:server\"/>"},
      {"extension and back",
       Done(Builder("message").Start("x", "urn:x").Start("y").End().End().Start("body").Text("hi").End()),
       "jabber:client", "<message><x xmlns=\"urn:x\"><y/></x><body>hi</body></message>"},
      {"child repeating its parent's namespace", Done(Builder("x", "urn:x").Start("y", "urn:x").End()), "",
       "<x xmlns=\"urn:x\"><y/></x>"},
      {"xml:lang", Done(Builder("message").Attr("xml:lang", "en")), "jabber:client",
       "<message xml:lang=\"en\"/>"},
      {"prefixed attributes",
       Done(Builder("x", "urn:x")
           .Attr("urn:a", "one", "1")
           .Attr("urn:b", "two", "2")
           .Attr("urn:a", "three", "3")
           .Attr("plain", "p")
           ),
       "urn:x",
       "<x xmlns:ns1=\"urn:a\" ns1:one=\"1\" xmlns:ns2=\"urn:b\" ns2:two=\"2\" ns1:three=\"3\" plain=\"p\"/>"},
      {"stray declarations are not written", Done(Builder("x").Attr("xmlns", "urn:evil").Attr("xmlns:p", "u")),
       "jabber:client", "<x/>"},
      {"raw XML verbatim", Done(Builder("message").RawXml("<y xmlns=\"urn:y\">&amp;</y>").Text("&")),
       "jabber:client", "<message><y xmlns=\"urn:y\">&amp;</y>&amp;</message>"},
  };
  for (Case& c : cases) EXPECT_EQ(c.stanza.Root().OuterXml(c.scope), c.xml) << c.name;
}

// Feeds a stream header before the stanza so that unprefixed elements land in jabber:client; the
// stream is never closed. Events other than a stanza are dropped. The checks are non-fatal because
// gtest's ASSERT macros cannot be used in a function that returns a value.
Stanza ParseOne(std::string_view stanza) {
  StreamParser parser;
  const std::string input =
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" + std::string(stanza);
  EXPECT_TRUE(parser.Feed(input));
  while (auto e = parser.Next()) {
    if (auto* s = std::get_if<Stanza>(&*e)) return std::move(*s);
  }
  ADD_FAILURE() << "no stanza in " << stanza;
  return Stanza();
}

TEST(XmlWriter, InnerXmlIsSelfContainedForItsParentsNamespace) {
  const Stanza s = ParseOne(
      "<message><x xmlns='urn:x' a='1'><y b='&lt;'/>text<z xmlns='urn:z'><w/></z><n xmlns=''/></x></message>");
  const ElementView x = *s.Root().Child("x", "urn:x");
  // The children's inherited urn:x is not declared, so this text keeps its meaning only where
  // urn:x is the default namespace. n sits in no namespace and needs xmlns="" to undo that
  // default.
  EXPECT_EQ(x.InnerXml(), "<y b=\"&lt;\"/>text<z xmlns=\"urn:z\"><w/></z><n xmlns=\"\"/>");
  EXPECT_EQ(x.OuterXml("jabber:client"),
            "<x xmlns=\"urn:x\" a=\"1\"><y b=\"&lt;\"/>text<z xmlns=\"urn:z\"><w/></z><n xmlns=\"\"/></x>");
  EXPECT_EQ(s.ToXml(), "<message>" + x.OuterXml("jabber:client") + "</message>");
  // Kept as raw XML inside an element of the same namespace, it reads back the same.
  const Stanza rebuilt = Done(Builder("message").Start("x", "urn:x").Attr("a", "1").RawXml(x.InnerXml()).End());
  // Equal output although x holds parsed nodes in one stanza and a raw string in the other.
  EXPECT_EQ(rebuilt.ToXml(), s.ToXml());
}

TEST(XmlElement, ViewsFindAttributesChildrenAndText) {
  const Stanza s = ParseOne(
      "<message xml:lang='en' type='chat' xmlns:p='urn:p' p:type='other'>"
      "<body>one <![CDATA[two]]> &amp; three</body><x xmlns='urn:x'>a<i/>b</x><body xmlns='urn:y'>other</body>"
      "</message>");
  const ElementView m = s.Root();
  EXPECT_EQ(m.Namespace(), "jabber:client");
  EXPECT_EQ(m.Attr("type"), "chat");
  EXPECT_EQ(m.Attr("urn:p", "type"), "other");
  // xml:lang answers to its literal prefixed name and to its namespace plus local name, but not to
  // a bare "lang".
  EXPECT_EQ(m.Attr("xml:lang"), "en");
  EXPECT_EQ(m.Attr(kXmlNamespace, "lang"), "en");
  EXPECT_FALSE(m.Attr("lang"));
  // xml:lang, type and p:type count; the xmlns:p declaration does not.
  EXPECT_EQ(m.AttrCount(), 3u);
  EXPECT_EQ(m.Children().size(), 3u);
  // A name without a namespace matches the first child so named: this body rather than the urn:y
  // one, and below also x, whose namespace differs from its parent's.
  EXPECT_EQ(m.Child("body")->Text(), "one two & three");
  EXPECT_EQ(m.Child("body", "urn:y")->Text(), "other");
  EXPECT_FALSE(m.Child("body", "urn:z"));
  // Adjacent character data is one text node; mixed content keeps its order.
  EXPECT_EQ(m.Child("body")->Nodes().size(), 1u);
  const auto nodes = m.Child("x")->Nodes();
  // Fatal, because the lines below index three nodes.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(nodes[0].IsText() && nodes[0].Text() == "a");
  EXPECT_TRUE(nodes[1].IsElement() && nodes[1].AsElement().Name() == "i");
  EXPECT_TRUE(nodes[2].IsText() && nodes[2].Text() == "b");
  EXPECT_EQ(m.Child("x")->Text(), "ab");
  // Walked in place, the children are the same elements, text passed over.
  std::vector<std::string_view> walked;
  for (const ElementView c : m.ChildElements()) walked.push_back(c.Name());
  EXPECT_EQ(walked, (std::vector<std::string_view>{"body", "x", "body"}));
  const auto inX = m.Child("x")->ChildElements();
  ASSERT_FALSE(inX.empty());
  EXPECT_EQ((*inX.begin()).Name(), "i");
  EXPECT_EQ(std::next(inX.begin()), inX.end());
  // This body has one text node, yet no child elements.
  EXPECT_TRUE(m.Child("body")->ChildElements().empty());
  const auto attrs = m.Attrs();
  for (std::size_t i = 0; i < m.AttrCount(); ++i) {
    EXPECT_EQ(m.AttrAt(i).ns, attrs[i].ns);
    EXPECT_EQ(m.AttrAt(i).name, attrs[i].name);
    EXPECT_EQ(m.AttrAt(i).value, attrs[i].value);
  }
}

TEST(XmlBuilder, AppendCopiesASubtreeFromAnotherStanza) {
  const Stanza received = ParseOne(
      "<message><x xmlns='urn:x' xmlns:p='urn:p' p:k='v' a='1'>t<y><z xmlns=''/></y></x></message>");
  // Outlives the builder's block, so the checks below read the copy after the builder is
  // destroyed.
  Stanza copy;
  {
    Builder b("message");
    // Append leaves the builder at message, so body becomes a sibling of the copied x, not its
    // child.
    b.Attr("to", "a@b").Append(*received.Root().Child("x")).Start("body").Text("hi").End();
    copy = std::move(b).Finish();
  }
  // The source prefix p is not kept: the writer makes its own, so p:k comes out as ns1:k in the
  // same namespace urn:p.
  EXPECT_EQ(copy.ToXml(),
            "<message to=\"a@b\"><x xmlns=\"urn:x\" xmlns:ns1=\"urn:p\" ns1:k=\"v\" a=\"1\">t<y><z xmlns=\"\"/></y></x>"
            "<body>hi</body></message>");
  EXPECT_EQ(copy.Root().Child("x")->Attr("urn:p", "k"), "v");
}

TEST(XmlBuilder, AttributesOfAnElementStayTogether) {
  // An attribute added to the parent after a child's own attributes.
  const Stanza s = Done(Builder("iq")
                       .Attr("type", "set")
                       .Start("query", "urn:q")
                       .Attr("node", "n")
                       .End()
                       .Attr("id", "1")
                       .Attr("type", "get")
                       );
  // Setting type again replaces "set" with "get" in its original place, ahead of id, rather than
  // adding a duplicate attribute, which would be malformed XML.
  EXPECT_EQ(s.ToXml(), "<iq type=\"get\" id=\"1\"><query xmlns=\"urn:q\" node=\"n\"/></iq>");
  // Adding id to iq after query was built must leave query's namespace and attributes readable as
  // its own.
  EXPECT_EQ(s.Root().Child("query")->Namespace(), "urn:q");
  EXPECT_EQ(s.Root().Child("query")->Attr("node"), "n");
}

}  // namespace
}  // namespace xmpp::xml
