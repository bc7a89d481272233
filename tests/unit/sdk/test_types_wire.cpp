// Wire form of the message records: encoding, decoding and round trips.
#include <gtest/gtest.h>

#include <functional>

#include "sdk/types.h"
#include "support/describe.h"
#include "support/stanza_text.h"

namespace sdk {
namespace {

using test::Describe;
using test::ParseStanza;
using test::Xml;

// For literals that have to parse; the result is unwrapped without a check.
xmpp::Jid J(std::string_view text) { return xmpp::Jid::Parse(text).value(); }

XMPPChatMessage ChatTo(std::string_view to, std::string body) {
  XMPPChatMessage m;
  m.To = J(to);
  m.Type = "chat";
  m.Body = MakeShared<std::string>(std::move(body));
  return m;
}

struct EncodeCase {
  const char* name;
  // A function and not a finished record, so that a row can set several fields inside the table;
  // it is called once, when its row is checked.
  std::function<XMPPChatMessage()> make;
  const char* xml;
};

// The whole text is compared, so the order counts: header attributes go id, to, from, xml:lang,
// type, and unset ones are left out. A type outside the known set is written as normal, and case
// matters, as Chat shows; an empty type is not written at all.
TEST(EncodeTest, WritesHeaderAndChildrenInFieldOrder) {
  const EncodeCase cases[] = {
      {"plain chat message", [] { return ChatTo("bob@example.org", "hi"); },
       R"(<message to="bob@example.org" type="chat"><body>hi</body></message>)"},
      {"every header attribute, in order",
       [] {
         auto m = ChatTo("bob@example.org/phone", "hi");
         m.ID = "m1";
         m.From = J("alice@example.org/desk");
         m.Lang = "de";
         return m;
       },
       R"(<message id="m1" to="bob@example.org/phone" from="alice@example.org/desk" xml:lang="de" type="chat"><body>hi</body></message>)"},
      {"unknown type written as normal",
       [] {
         auto m = ChatTo("bob@example.org", "x");
         m.Type = "Chat";
         return m;
       },
       R"(<message to="bob@example.org" type="normal"><body>x</body></message>)"},
      {"empty type, address and body left out",
       [] {
         XMPPChatMessage m;
         m.Request = MakeShared<DeliveryReceiptRequest>();
         return m;
       },
       R"(<message><request xmlns="urn:xmpp:receipts"/></message>)"},
      {"text escaped", [] { return ChatTo("bob@example.org", "a<b & \"c\""); },
       R"(<message to="bob@example.org" type="chat"><body>a&lt;b &amp; "c"</body></message>)"},
      {"every extension, namespaces declared, fallback body without its own",
       [] {
         auto m = ChatTo("room@muc.example.org", "text");
         m.Type = "groupchat";
         m.OriginID = MakeShared<OriginID>(OriginID{{}, "o1"});
         m.StanzaID = MakeShared<StanzaID>(StanzaID{{}, "s1", J("room@muc.example.org")});
         m.Reply = MakeShared<Reply>(Reply{{}, "r1", "room@muc.example.org/nick"});
         // Numbers are written as they stand: the -1 cannot be an offset into a text but goes out
         // unchanged, since encoding does not check ranges.
         m.Fallback = MakeShared<std::vector<Fallback>>(std::vector<Fallback>{
             {{}, "urn:xmpp:reply:0", {0, 10}}, {{}, "urn:example", {-1, 3}}});
         m.Request = MakeShared<DeliveryReceiptRequest>();
         m.Markable = MakeShared<ReadReceiptRequest>();
         m.GoneChatState = MakeShared<GoneChatstate>();
         m.ActiveChatState = MakeShared<ActiveChatstate>();
         m.InactiveChatState = MakeShared<InactiveChatstate>();
         m.ComposingChatState = MakeShared<ComposingChatstate>();
         m.PausedChatState = MakeShared<PausedChatstate>();
         return m;
       },
       R"(<message to="room@muc.example.org" type="groupchat"><body>text</body>)"
       R"(<origin-id xmlns="urn:xmpp:sid:0" id="o1"/>)"
       R"(<stanza-id xmlns="urn:xmpp:sid:0" id="s1" by="room@muc.example.org"/>)"
       R"(<reply xmlns="urn:xmpp:reply:0" id="r1" to="room@muc.example.org/nick"/>)"
       R"(<fallback xmlns="urn:xmpp:fallback:0" for="urn:xmpp:reply:0"><body start="0" end="10"/></fallback>)"
       R"(<fallback xmlns="urn:xmpp:fallback:0" for="urn:example"><body start="-1" end="3"/></fallback>)"
       R"(<request xmlns="urn:xmpp:receipts"/><markable xmlns="urn:xmpp:chat-markers:0"/>)"
       R"(<gone xmlns="http://jabber.org/protocol/chatstates"/><active xmlns="http://jabber.org/protocol/chatstates"/>)"
       R"(<inactive xmlns="http://jabber.org/protocol/chatstates"/><composing xmlns="http://jabber.org/protocol/chatstates"/>)"
       R"(<paused xmlns="http://jabber.org/protocol/chatstates"/></message>)"},
      {"unknown elements with attributes and inner XML, local fields never written",
       [] {
         auto m = ChatTo("bob@example.org", "b");
         // Each entry holds name, inner XML and attributes. The inner XML is written as it is, not
         // escaped like a body, so it must be well-formed already. The thread is in jabber:client,
         // the namespace of the message itself, and gets no xmlns; the x element declares its own.
         m.Unknown = MakeShared<std::vector<UnknownElement>>(std::vector<UnknownElement>{
             {{"jabber:client", "thread"}, "t-1", {{"", "parent", "p-0"}}},
             {{"jabber:x:oob", "x"}, R"(<url>https://example.org/a.png</url>)", {}},
         });
         // These three are set to show that they stay local: neither "cleaned" nor "quote" may
         // turn up in the output.
         m.FallbacksParsed = true;
         m.CleanedBody = MakeShared<std::string>("cleaned");
         m.ReplyFallbackText = MakeShared<std::string>("quote");
         return m;
       },
       R"(<message to="bob@example.org" type="chat"><body>b</body><thread parent="p-0">t-1</thread>)"
       R"(<x xmlns="jabber:x:oob"><url>https://example.org/a.png</url></x></message>)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Xml(Encode(c.make())), c.xml) << c.name;
  }
}

// The id of an acknowledgement is written even when empty, as the marker without one shows, unlike
// the header's id, which is left out.
TEST(EncodeTest, Acknowledgements) {
  DeliveryReceiptResponse receipt;
  receipt.To = J("bob@example.org");
  receipt.Type = "chat";
  receipt.Received.ID = "m1";
  EXPECT_EQ(Xml(Encode(receipt)),
            R"(<message to="bob@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id="m1"/></message>)");

  ReadReceiptResponse marker;
  marker.To = J("room@muc.example.org");
  marker.Type = "groupchat";
  EXPECT_EQ(Xml(Encode(marker)),
            R"(<message to="room@muc.example.org" type="groupchat">)"
            R"(<displayed xmlns="urn:xmpp:chat-markers:0" id=""/></message>)");
}

// StartElement, Wrap and Error take the header alone and write it in another order than Encode:
// type, to, from, id, xml:lang. Body and Request are set only to show that they do not get in.
TEST(HeaderTest, StartElementWrapAndError) {
  XMPPChatMessage m = ChatTo("bob@example.org", "not part of the header");
  m.ID = "m1";
  m.From = J("alice@example.org/desk");
  m.Lang = "en";
  m.Request = MakeShared<DeliveryReceiptRequest>();
  EXPECT_EQ(Xml(m.StartElement()),
            R"(<message type="chat" to="bob@example.org" from="alice@example.org/desk" id="m1" xml:lang="en"/>)");

  xmpp::xml::Builder payload("x", "urn:example");
  payload.Attr("a", "1");
  // Finish takes the builder over, hence the move; payload is not used afterwards.
  auto inner = std::move(payload).Finish();
  EXPECT_EQ(Xml(m.Wrap(&inner)), R"(<message type="chat" to="bob@example.org" from="alice@example.org/desk" )"
                                 R"(id="m1" xml:lang="en"><x xmlns="urn:example" a="1"/></message>)");
  // A null pointer means no content and gives the bare start element.
  EXPECT_EQ(Xml(m.Wrap(nullptr)), Xml(m.StartElement()));

  // An error answer turns the message round: to and from change places and type becomes error,
  // while id and language stay, so the sender can match it to what was sent.
  xmpp::StanzaError err{"cancel", "service-unavailable", "no"};
  EXPECT_EQ(Xml(m.Error(err)),
            R"(<message type="error" to="alice@example.org/desk" from="bob@example.org" id="m1" xml:lang="en">)"
            R"(<error type="cancel"><service-unavailable xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/>)"
            R"(<text xmlns="urn:ietf:params:xml:ns:xmpp-stanzas">no</text></error></message>)");

  DeliveryReceiptResponse receipt;
  receipt.Received.ID = "not part of the header";
  // Here an empty type is written as normal, while Encode leaves it out.
  EXPECT_EQ(Xml(receipt.StartElement()), R"(<message type="normal"/>)");
}

struct DecodeCase {
  const char* name;
  const char* children;  // inside <message type="chat">
  const char* expected;  // Describe() of the result, or the error text's start
  bool fails = false;
};

// A child is chosen by its name, then its namespace is checked: a reply or chat state in a foreign
// one fails the whole decoding, body is taken from any, and names without a field, received among
// them, go to unknown. Of repeated single elements the last counts as a whole: the second
// stanza-id has no by, and the first one's is not kept.
TEST(DecodeTest, ChatMessageBody) {
  // Offsets may have blanks around them and one sign, so " 3 " is 3 and "+7" is 7, but "+-1" and
  // an empty value fail. A missing offset is 0. The value 9223372036854775808 is one above the
  // largest signed 64-bit integer. Ranges are not checked here: 7 to -2 is kept.
  const DecodeCase cases[] = {
      {"no children", "", ""},
      {"empty body is present", "<body/>", R"(body="")"},
      {"two bodies: the second counts", "<body>one</body><body>two</body>", R"(body="two")"},
      {"body in a foreign namespace", "<body xmlns='urn:other'>x</body>", R"(body="x")"},
      {"entities and character references resolved",
       "<body>a &amp; b &lt; c &#x263A; &#65;&quot;</body>", "body=\"a & b < c \u263A A\"\""},
      {"ids and reply", R"(<origin-id xmlns='urn:xmpp:sid:0' id='o1'/>
         <stanza-id xmlns='urn:xmpp:sid:0' id='s1' by='Room@muc.example.org' extra='x'/>
         <reply xmlns='urn:xmpp:reply:0' id='r1' to='not an address at all'/>)",
       "origin-id=o1; stanza-id=s1 by room@muc.example.org; reply=r1 to not an address at all"},
      {"stanza-id with empty or missing by", "<stanza-id xmlns='urn:xmpp:sid:0' id='s1' by=''/>", "stanza-id=s1 by "},
      {"last stanza-id counts",
       "<stanza-id xmlns='urn:xmpp:sid:0' id='a' by='x.org'/><stanza-id xmlns='urn:xmpp:sid:0' id='b'/>",
       "stanza-id=b by "},
      {"fallbacks kept in order, last body of each counts",
       R"(<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='1' end='2'/><body xmlns='urn:x' start=' 3 ' end='
4	'/></fallback><fallback xmlns='urn:xmpp:fallback:0' for='urn:other'/><fallback xmlns='urn:xmpp:fallback:0'><body start='+7' end='-2'/></fallback>)",
       "fallback=[urn:xmpp:reply:0 3-4, urn:other 0-0,  7--2]"},
      {"requests and chat states",
       R"(<request xmlns='urn:xmpp:receipts'/><markable xmlns='urn:xmpp:chat-markers:0'/>
          <paused xmlns='http://jabber.org/protocol/chatstates'/><active xmlns='http://jabber.org/protocol/chatstates'/>)",
       "request; markable; active; paused"},
      {"unknown children kept in order with attributes and inner XML",
       R"(<thread parent='p'>t1</thread><delay xmlns='urn:xmpp:delay' stamp='2024-01-01T00:00:00Z' from='x.org'/><x xmlns='jabber:x:oob'><url>https://e.org/a.png</url></x><received xmlns='urn:xmpp:receipts' id='q'/>)",
       "unknown={jabber:client}thread[parent=p]\"t1\"; "
       "unknown={urn:xmpp:delay}delay[stamp=2024-01-01T00:00:00Z from=x.org]; "
       "unknown={jabber:x:oob}x[]\"<url>https://e.org/a.png</url>\"; unknown={urn:xmpp:receipts}received[id=q]"},
      {"reply without a namespace of its own", "<reply id='r1' to='a@b'/>",
       R"(expected element "reply" in namespace "urn:xmpp:reply:0", found namespace "jabber:client")", true},
      {"chat state in another namespace", "<body>x</body><active xmlns='urn:other'/>",
       R"(expected element "active" in namespace "http://jabber.org/protocol/chatstates")", true},
      {"origin-id in the stanza-id record's namespace only", "<origin-id xmlns='urn:xmpp:sid:1' id='o'/>",
       R"(expected element "origin-id" in namespace "urn:xmpp:sid:0")", true},
      {"start not a number",
       "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='zero' end='1'/></fallback>",
       R"(fallback body attribute "start" is not an integer: "zero")", true},
      {"end with trailing garbage",
       "<fallback xmlns='urn:xmpp:fallback:0'><body start='0' end='1x'/></fallback>",
       R"(fallback body attribute "end" is not an integer)", true},
      {"start beyond 64 bits", "<fallback xmlns='urn:xmpp:fallback:0'><body start='9223372036854775808'/></fallback>",
       R"(fallback body attribute "start" is not an integer)", true},
      {"empty start", "<fallback xmlns='urn:xmpp:fallback:0'><body start=''/></fallback>",
       R"(fallback body attribute "start" is not an integer)", true},
      {"sign twice", "<fallback xmlns='urn:xmpp:fallback:0'><body start='+-1'/></fallback>",
       R"(fallback body attribute "start" is not an integer)", true},
      {"invalid by address", "<stanza-id xmlns='urn:xmpp:sid:0' id='s' by='@muc.example.org'/>",
       R"(stanza-id attribute "by" is not a valid address: )", true},
  };
  for (const auto& c : cases) {
    auto stanza = ParseStanza(std::string("<message type='chat'>") + c.children + "</message>");
    auto body = DecodeChatMessageBody(stanza.Root());
    if (c.fails) {
      // Describe(*body) is evaluated only if the assertion fails, that is when there is a body to
      // describe; error() in the other branch is used the same way. A failed ASSERT also ends the
      // test, so later rows are not run.
      ASSERT_FALSE(body.has_value()) << c.name << ": " << Describe(*body);
      // Only the start is compared: rows give as much of the text as they need.
      EXPECT_TRUE(body.error().text().starts_with(c.expected)) << c.name << ": " << body.error().text();
      EXPECT_TRUE(body.error().Is(xmpp::Errc::Decode)) << c.name;
    } else {
      ASSERT_TRUE(body.has_value()) << c.name << ": " << body.error().text();
      EXPECT_EQ(Describe(*body), c.expected) << c.name;
    }
  }
}

// The name read from the stanza is stored in the record, whereas the records built by hand in the
// encoding tests leave it empty and are still written with their namespace.
TEST(DecodeTest, KeepsElementNamesAsRead) {
  auto stanza = ParseStanza(
      "<message><body xmlns='urn:other'>x</body><stanza-id xmlns='urn:xmpp:sid:0' id='s'/>"
      "<fallback xmlns='urn:xmpp:fallback:0'/></message>");
  auto body = DecodeChatMessageBody(stanza.Root()).value();
  // The extra brackets keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(body.StanzaID->XMLName, (QName{"urn:xmpp:sid:0", "stanza-id"}));
  EXPECT_EQ((*body.Fallback)[0].XMLName, (QName{"urn:xmpp:fallback:0", "fallback"}));
  // Decoding does not look for quoted text; that is ParseReply's part, so the flag is still unset.
  EXPECT_FALSE(body.FallbacksParsed);
}

// Given the header, a stanza-id naming the sender's room is taken from the
// header; the result is the same as preparing the address again.
TEST(DecodeTest, WithHeaderGivesTheSameRecord) {
  // Addresses equal to the sender's room, equal only after case folding, with the nickname, of a
  // domain alone, empty and invalid. Taking the header's room for one that does not name it would
  // show in the comparison.
  const char* bys[] = {"room@muc.example.org", "Room@MUC.example.org", "room@muc.example.org/nick", "example.org",
                       "muc.example.org", "", "@bad"};
  for (const char* by : bys) {
    auto stanza = ParseStanza(std::string("<message type='groupchat' from='room@muc.example.org/nick'>"
                                          "<stanza-id xmlns='urn:xmpp:sid:0' id='s' by='") +
                              by + "'/></message>");
    auto header = xmpp::ParseMessageHeader(stanza.Root()).value();
    auto plain = DecodeChatMessageBody(stanza.Root());
    auto withHeader = DecodeChatMessageBody(stanza.Root(), header);
    // Both have to fail together, as for @bad; otherwise one of them skipped the check of the
    // address.
    ASSERT_EQ(plain.has_value(), withHeader.has_value()) << by;
    if (plain) {
      EXPECT_EQ(Describe(*plain), Describe(*withHeader)) << by;
    }
  }
}

// Both decoders read the same stanza and each looks at its own element alone: a receipt leaves
// Displayed with an empty id instead of an error, and a wrong namespace breaks just the decoder
// concerned.
TEST(DecodeTest, AcknowledgementViews) {
  struct Case {
    const char* name;
    const char* xml;
    // An empty string means that decoding worked but found no such element or no id on it.
    const char* receivedId;   // nullptr: decoding fails
    const char* displayedId;  // nullptr: decoding fails
  };
  const Case cases[] = {
      {"receipt", "<message><received xmlns='urn:xmpp:receipts' id='m1'/><x xmlns='urn:y'/></message>", "m1", ""},
      {"marker without id", "<message><displayed xmlns='urn:xmpp:chat-markers:0'/></message>", "", ""},
      {"marker", "<message><displayed xmlns='urn:xmpp:chat-markers:0' id='d1'/></message>", "", "d1"},
      {"last one counts",
       "<message><received xmlns='urn:xmpp:receipts' id='a'/><received xmlns='urn:xmpp:receipts' id='b'/></message>",
       "b", ""},
      {"received in the markers namespace",
       "<message><received xmlns='urn:xmpp:chat-markers:0' id='m1'/></message>", nullptr, ""},
      {"displayed in the receipts namespace", "<message><displayed xmlns='urn:xmpp:receipts' id='m1'/></message>", "",
       nullptr},
  };
  for (const auto& c : cases) {
    auto stanza = ParseStanza(c.xml);
    auto received = DecodeDeliveryReceiptBody(stanza.Root());
    auto displayed = DecodeReadReceiptBody(stanza.Root());
    if (c.receivedId == nullptr) {
      ASSERT_FALSE(received.has_value()) << c.name;
      // The error has to name the namespace that was expected; the stanza itself has the markers
      // one.
      EXPECT_NE(received.error().text().find("urn:xmpp:receipts"), std::string::npos) << c.name;
    } else {
      ASSERT_TRUE(received.has_value()) << c.name;
      EXPECT_EQ(received->Received.ID, c.receivedId) << c.name;
    }
    if (c.displayedId == nullptr) {
      EXPECT_FALSE(displayed.has_value()) << c.name;
    } else {
      ASSERT_TRUE(displayed.has_value()) << c.name;
      EXPECT_EQ(displayed->Displayed.ID, c.displayedId) << c.name;
    }
  }
}

// Received stanzas written back out and read again keep every field, and a
// record written and read back is the record.
TEST(RoundTripTest, DecodeEncodeDecode) {
  // Each message mixes known and unknown children; the unknown ones have to survive with
  // namespace, attributes and inner XML.
  const char* messages[] = {
      R"(<message type="groupchat" from="room@muc.example.org/nick" id="x1"><body>hello &amp; welcome</body>)"
      R"(<stanza-id xmlns="urn:xmpp:sid:0" id="s1" by="room@muc.example.org"/>)"
      R"(<occupant-id xmlns="urn:xmpp:occupant-id:0" id="occ"/><x xmlns="http://jabber.org/protocol/muc#user"><item affiliation="none" role="participant"/></x></message>)",
      R"(<message type="chat" to="bob@example.org"><body>alice | TODO ago&#10;&gt; hi&#10;ok</body>)"
      R"(<reply xmlns="urn:xmpp:reply:0" id="m1" to="alice@example.org/desk"/>)"
      R"(<fallback xmlns="urn:xmpp:fallback:0" for="urn:xmpp:reply:0"><body start="0" end="25"/></fallback>)"
      R"(<request xmlns="urn:xmpp:receipts"/><markable xmlns="urn:xmpp:chat-markers:0"/><composing xmlns="http://jabber.org/protocol/chatstates"/>)"
      R"(<thread xmlns="jabber:client" parent="p">t</thread></message>)",
      // An unknown element in no namespace stays in none, also inside.
      R"(<message type="chat" to="bob@example.org"><body>b</body><odd xmlns="" a="1"><in/></odd></message>)",
  };
  for (const char* xml : messages) {
    auto first = ParseStanza(xml);
    auto header = xmpp::ParseMessageHeader(first.Root()).value();
    XMPPChatMessage m;
    // The record is header and body in one, and each half is read by its own function, so each is
    // assigned through a reference to its base.
    static_cast<xmpp::MessageHeader&>(m) = header;
    static_cast<ChatMessageBody&>(m) = DecodeChatMessageBody(first.Root()).value();

    // The second reading starts from text, so everything kept has to have gone through the
    // encoder.
    auto second = ParseStanza(Xml(Encode(m)));
    auto again = DecodeChatMessageBody(second.Root()).value();
    EXPECT_EQ(Describe(again), Describe(m)) << xml;
    // The received text itself is not compared, as Encode puts attributes in its own order: the
    // first message has type in front, the encoder id. What must be equal is the encoded record
    // and that same text after parsing.
    EXPECT_EQ(Xml(Encode(m)), Xml(second)) << xml;
  }
}

}  // namespace
}  // namespace sdk
