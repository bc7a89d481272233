// Outbound messages: plain text, replies with their quoted fallback,
// delivery receipts and displayed markers.
#include <gtest/gtest.h>

#include "support/client_harness.h"
#include "support/stanza_text.h"

namespace sdk {
namespace {

using test::ClientHarness;
using Lines = std::vector<std::string>;

// A record as the receivers hand it out: decoded and cut.
XMPPChatMessage Received(std::string_view xml) {
  // Rebuilds what the receivers do, in their order: header and body are each assigned to their
  // base part of the record, and ParseReply comes last because it works on the decoded body, reply
  // and fallback to fill the cleaned text and the quote.
  auto stanza = test::ParseStanza(xml);
  XMPPChatMessage m;
  static_cast<xmpp::MessageHeader&>(m) = xmpp::ParseMessageHeader(stanza.Root()).value();
  static_cast<ChatMessageBody&>(m) = DecodeChatMessageBody(stanza.Root()).value();
  m.ParseReply();
  return m;
}

// The "by" address equals the bare address of the room the samples come from. Replies and read
// markers accept a room's stanza id on that condition.
constexpr const char* kRoomSid = "<stanza-id xmlns='urn:xmpp:sid:0' id='sid-1' by='room@muc.example.org'/>";

// Checks the exact bytes on the wire, including that markup in the text is escaped. The ids are
// predictable, id-1 and then id-2, because the harness numbers them per client.
TEST(SendTextTest, WritesOneChatMessageWithTheWritersId) {
  ClientHarness h;
  ASSERT_TRUE(h.client().SendText(xmpp::Jid::Parse("bob@example.org").value(), "hi <b>"));
  auto written = h.stream().Written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], R"(<message id="id-1" to="bob@example.org" type="chat"><body>hi &lt;b&gt;</body></message>)");
  // The id a message goes out with is the one SendMessage returns.
  XMPPChatMessage next;
  next.To = xmpp::Jid::Parse("bob@example.org").value();
  next.Type = "chat";
  next.Body = MakeShared<std::string>("again");
  // SendMessage takes a record with no ID set and hands back the one it gave, so a caller can
  // match later receipts to it.
  auto sent = h.client().SendMessage(next);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(*sent, "id-2");
  EXPECT_EQ(h.stream().WaitForWritten(2).back(),
            R"(<message id="id-2" to="bob@example.org" type="chat"><body>again</body></message>)");
}

struct ReplyCase {
  const char* name;
  // A function rather than a record, so each original is built when its case runs and can come
  // from XML or be filled in by hand.
  std::function<XMPPChatMessage()> original;
  const char* body;
  const char* written;
};

// The author line is the bare address in a chat, the nickname in a room and empty for a headline.
// The stanza goes to the bare address, while the reply element names the full one. A chat reply
// references the origin id if there is one, else the id attribute; a room reply needs the stanza
// id the room itself gave, and without it goes out with the quote but no reply or fallback
// element.
TEST(ReplyToEventTest, QuotesAndReferencesTheAnsweredMessage) {
  const ReplyCase cases[] = {
      {"direct message: bare address as author, the id attribute referenced",
       [] { return Received("<message type='chat' from='alice@example.org/desk' id='m1'><body>hi</body></message>"); },
       "yes",
       "<message id=\"id-1\" to=\"alice@example.org\" type=\"chat\"><body>alice@example.org | TODO ago\n&gt; hi\nyes</body>"
       "<reply xmlns=\"urn:xmpp:reply:0\" id=\"m1\" to=\"alice@example.org/desk\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"33\"/></fallback>"
       "</message>"},
      {"direct message with origin id: the origin id referenced",
       [] {
         return Received(
             "<message type='chat' from='alice@example.org/desk' id='m1'><body>hi</body>"
             "<origin-id xmlns='urn:xmpp:sid:0' id='o1'/></message>");
       },
       "yes",
       "<message id=\"id-1\" to=\"alice@example.org\" type=\"chat\"><body>alice@example.org | TODO ago\n&gt; hi\nyes</body>"
       "<reply xmlns=\"urn:xmpp:reply:0\" id=\"o1\" to=\"alice@example.org/desk\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"33\"/></fallback>"
       "</message>"},
      {"room message with the room's stanza id: nickname as author, stanza id referenced",
       [] {
         // Carries three candidate ids, g1, o1 and sid-1, to show that the room's own id wins over
         // the other two.
         return Received(std::string("<message type='groupchat' from='room@muc.example.org/nick' id='g1'>"
                                     "<body>hello</body><origin-id xmlns='urn:xmpp:sid:0' id='o1'/>") +
                         kRoomSid + "</message>");
       },
       "hi",
       "<message id=\"id-1\" to=\"room@muc.example.org\" type=\"groupchat\"><body>nick | TODO ago\n&gt; hello\nhi</body>"
       "<reply xmlns=\"urn:xmpp:reply:0\" id=\"sid-1\" to=\"room@muc.example.org/nick\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"23\"/></fallback>"
       "</message>"},
      {"room message without stanza id: a plain room message with the quote",
       [] { return Received("<message type='groupchat' from='room@muc.example.org/nick' id='g1'><body>hello</body></message>"); },
       "hi",
       "<message id=\"id-1\" to=\"room@muc.example.org\" type=\"groupchat\"><body>nick | TODO ago\n&gt; hello\nhi</body></message>"},
      {"room message whose stanza id another entity gave: a plain room message",
       [] {
         return Received(
             "<message type='groupchat' from='room@muc.example.org/nick'><body>hello</body>"
             "<stanza-id xmlns='urn:xmpp:sid:0' id='sid-9' by='example.org'/></message>");
       },
       "hi",
       "<message id=\"id-1\" to=\"room@muc.example.org\" type=\"groupchat\"><body>nick | TODO ago\n&gt; hello\nhi</body></message>"},
      {"two lines quoted line by line",
       [] { return Received("<message type='chat' from='a@example.org/r' id='m1'><body>one\ntwo</body></message>"); },
       "ok",
       "<message id=\"id-1\" to=\"a@example.org\" type=\"chat\"><body>a@example.org | TODO ago\n&gt; one\n&gt; two\nok</body>"
       "<reply xmlns=\"urn:xmpp:reply:0\" id=\"m1\" to=\"a@example.org/r\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"36\"/></fallback>"
       "</message>"},
      {"trailing line feed gives a bare quote mark line",
       [] { return Received("<message type='chat' from='a@example.org/r' id='m1'><body>one\n</body></message>"); },
       "ok",
       "<message id=\"id-1\" to=\"a@example.org\" type=\"chat\"><body>a@example.org | TODO ago\n&gt; one\n&gt; \nok</body>"
       "<reply xmlns=\"urn:xmpp:reply:0\" id=\"m1\" to=\"a@example.org/r\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"33\"/></fallback>"
       "</message>"},
      {"a reply to a reply quotes only its own text",
       [] {
         return Received(
             "<message type='chat' from='a@example.org/r' id='m2'><body>b | TODO ago\n&gt; old\nnew</body>"
             "<reply xmlns='urn:xmpp:reply:0' id='m1' to='b@example.org/x'/>"
             "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='0' end='19'/></fallback>"
             "</message>");
       },
       "ok",
       "<message id=\"id-1\" to=\"a@example.org\" type=\"chat\"><body>a@example.org | TODO ago\n&gt; new\nok</body>"
       "<reply xmlns=\"urn:xmpp:reply:0\" id=\"m2\" to=\"a@example.org/r\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"30\"/></fallback>"
       "</message>"},
      {"headline: no author",
       [] { return Received("<message type='headline' from='news.example.org' id='h1'><body>x</body></message>"); },
       "ok",
       "<message id=\"id-1\" to=\"news.example.org\" type=\"headline\"><body> | TODO ago\n&gt; x\nok</body>"
       "<reply xmlns=\"urn:xmpp:reply:0\" id=\"h1\" to=\"news.example.org\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"15\"/></fallback>"
       "</message>"},
      {"record that was never cut quotes its body",
       [] {
         // ParseReply is not called here, so CleanedBody is unset and the reply has to fall back
         // on Body.
         XMPPChatMessage m;
         m.From = xmpp::Jid::Parse("a@example.org/r").value();
         m.Type = "chat";
         m.ID = "m1";
         m.Body = MakeShared<std::string>("raw");
         return m;
       },
       "ok",
       "<message id=\"id-1\" to=\"a@example.org\" type=\"chat\"><body>a@example.org | TODO ago\n&gt; raw\nok</body>"
       "<reply xmlns=\"urn:xmpp:reply:0\" id=\"m1\" to=\"a@example.org/r\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"30\"/></fallback>"
       "</message>"},
      {"empty record quotes nothing", [] { return XMPPChatMessage{}; }, "ok",
       "<message id=\"id-1\"><body> | TODO ago\n&gt; \nok</body><reply xmlns=\"urn:xmpp:reply:0\" id=\"\" to=\"\"/>"
       "<fallback xmlns=\"urn:xmpp:fallback:0\" for=\"urn:xmpp:reply:0\"><body start=\"0\" end=\"14\"/></fallback>"
       "</message>"},
  };
  for (const auto& c : cases) {
    // A fresh harness for each case restarts the ids, which is why each expected stanza says id-1,
    // and keeps earlier stanzas out of Written.
    ClientHarness h;
    auto sent = h.client().ReplyToEvent(c.original(), c.body);
    // The message after << is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(sent.has_value()) << c.name << ": " << sent.error().text();
    EXPECT_EQ(h.stream().Written(), Lines{c.written}) << c.name;
  }
}

// The quote of a one-line text of 2 bytes from an author of n bytes is
// n + 17 bytes; the range ends one byte early, before its last line feed.
TEST(ReplyToEventTest, FallbackRangeLeavesTheClosingLineFeedOut) {
  for (std::string author : {"a@b.example", "someone.with.a.long.name@chat.example.org"}) {
    SCOPED_TRACE(author);
    ClientHarness h;
    // The resource "/res" must not enter the count, because the quote names the bare address.
    auto original = Received("<message type='chat' from='" + author + "/res' id='m1'><body>hi</body></message>");
    ASSERT_TRUE(h.client().ReplyToEvent(original, "reply"));
    auto written = h.stream().Written();
    ASSERT_EQ(written.size(), 1u);
    // Reads the client's own output back through the receiving path, so the range is tested
    // against the code that will cut by it as well as against a number.
    auto reply = Received(written[0]);
    const std::size_t n = author.size();
    ASSERT_TRUE(reply.Fallback && reply.Fallback->size() == 1u);
    EXPECT_EQ((*reply.Fallback)[0].Body.Start, 0);
    EXPECT_EQ((*reply.Fallback)[0].Body.End, static_cast<std::int64_t>(n + 16)) << author;
    // The quote with its closing line feed is n + 17 bytes and "reply" adds 5, so 33 in all for
    // the 11-byte author.
    EXPECT_EQ(reply.Body->size(), n + 17 + 5) << author;
    EXPECT_EQ(reply.Body->substr(n + 16), "\nreply");
    EXPECT_EQ(*reply.CleanedBody, "\nreply") << "the reader keeps the closing line feed";
  }
}

// A quoted text that does not survive the wire unchanged: the range counts
// the bytes as the receiver reads them, so its cut gives back the answer.
TEST(ReplyToEventTest, FallbackRangeCountsTheBytesAsWritten) {
  // A received fallback that ends inside the "é" of its body leaves a
  // cleaned text that starts with a stray continuation byte.
  auto cutInside = Received(
      "<message type='chat' from='a@b.example/res' id='m1'><body>ab\xC3\xA9" "cd</body>"
      "<reply xmlns='urn:xmpp:reply:0' id='m0' to='c@b.example'/>"
      "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='0' end='3'/></fallback></message>");
  // The range removes bytes 0 to 2: "a", "b" and the first byte of the two-byte "é". The literal
  // is split because c and d are hex digits and would otherwise be taken into the \xA9 escape.
  ASSERT_EQ(*cutInside.CleanedBody, "\xA9" "cd");
  auto withControl = Received("<message type='chat' from='a@b.example/res' id='m1'><body>x</body></message>");
  // Set by hand because XML 1.0 does not allow the control character or the invalid byte in a
  // stanza. It replaces CleanedBody, not Body, since that is the text a reply quotes.
  withControl.CleanedBody = MakeShared<std::string>("a\x01" "b\xFF");
  struct Case {
    const char* name;
    XMPPChatMessage original;
    // Each byte that can't be written arrives as U+FFFD, which is three bytes in UTF-8. A range
    // counted before that replacement would be too short: in the first case the true end is 23 + 2
    // + 5 = 30, while counting the raw bytes gives 28 and would leave "cd" in front of the answer.
    std::string quoted;  // as the reader gets it
  };
  const Case cases[] = {
      {"cut inside a character", cutInside, "\xEF\xBF\xBD" "cd"},
      {"control character and invalid byte", withControl, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    ASSERT_TRUE(h.client().ReplyToEvent(c.original, "reply"));
    auto written = h.stream().Written();
    ASSERT_EQ(written.size(), 1u);
    auto reply = Received(written[0]);
    ASSERT_TRUE(reply.ReplyFallbackText);
    // The quote ends without the closing line feed; that byte stays at the front of the cleaned
    // text, as the next check shows.
    EXPECT_EQ(*reply.ReplyFallbackText, "a@b.example | TODO ago\n> " + c.quoted);
    EXPECT_EQ(*reply.CleanedBody, "\nreply");
  }
}

struct MarkCase {
  const char* name;
  const char* original;
  const char* written;  // nullptr: nothing is written
  const char* error;    // nullptr: no error
};

// Unlike a reply, a read marker in a chat names the id attribute even if an origin id is present.
// In a room it needs the stanza id given by the room's bare address: no id and an id given by an
// occupant's address are separate errors, and neither writes anything.
TEST(MarkAsReadTest, ChoosesTheIdTheConversationKnows) {
  const MarkCase cases[] = {
      {"direct message: the id attribute, not the origin id",
       "<message type='chat' from='a@example.org/r' id='m1'><body>x</body>"
       "<origin-id xmlns='urn:xmpp:sid:0' id='o1'/></message>",
       R"(<message id="id-1" to="a@example.org" type="chat"><displayed xmlns="urn:xmpp:chat-markers:0" id="m1"/></message>)",
       nullptr},
      {"room message: the room's stanza id, to the room",
       "<message type='groupchat' from='room@muc.example.org/nick' id='g1'><body>x</body>"
       "<stanza-id xmlns='urn:xmpp:sid:0' id='sid-1' by='room@muc.example.org'/></message>",
       R"(<message id="id-1" to="room@muc.example.org" type="groupchat"><displayed xmlns="urn:xmpp:chat-markers:0" id="sid-1"/></message>)",
       nullptr},
      {"room message without stanza id",
       "<message type='groupchat' from='room@muc.example.org/nick' id='g1'><body>x</body></message>", nullptr,
       "stanza id is nil"},
      {"room message whose stanza id another entity gave",
       "<message type='groupchat' from='room@muc.example.org/nick'><body>x</body>"
       "<stanza-id xmlns='urn:xmpp:sid:0' id='sid-1' by='room@muc.example.org/nick'/></message>",
       nullptr, "stanza id is not set by group host"},
  };
  for (const auto& c : cases) {
    ClientHarness h;
    auto marked = h.client().MarkAsRead(Received(c.original));
    if (c.error) {
      // Ends the test before error() is read on a result that holds no error.
      ASSERT_FALSE(marked.has_value()) << c.name;
      EXPECT_EQ(marked.error().text(), c.error) << c.name;
    } else {
      EXPECT_TRUE(marked.has_value()) << c.name << ": " << marked.error().text();
    }
    // Stays empty for the error cases, so a marker that was sent in spite of the error fails the
    // comparison.
    Lines expected;
    if (c.written) expected.push_back(c.written);
    EXPECT_EQ(h.stream().Written(), expected) << c.name;
  }
}

// The receipt names m1 though the message also has the origin id o1, and it goes to the bare
// address. No result is looked at, since this call reports trouble on standard output instead.
TEST(MarkAsDeliveredTest, AcknowledgesTheIdAttribute) {
  ClientHarness h;
  h.client().MarkAsDelivered(Received(
      "<message type='chat' from='a@example.org/r' id='m1'><body>x</body><origin-id xmlns='urn:xmpp:sid:0' "
      "id='o1'/></message>"));
  EXPECT_EQ(h.stream().Written(),
            Lines{R"(<message id="id-1" to="a@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id="m1"/></message>)"});
}

TEST(NoSessionTest, OperationsSayNotConnected) {
  LoginInfo login;
  // Built directly, without the harness, so there is no session behind it.
  XmppClient client(login);
  // A room message with a valid stanza id, so that MarkAsRead has no id to complain about and the
  // missing session is the one error left.
  auto original = Received(std::string("<message type='groupchat' from='room@muc.example.org/n'><body>x</body>") +
                           kRoomSid + "</message>");
  // ASSERT_FALSE returns from the lambda alone, so one failing operation does not keep the others
  // from being checked.
  auto expectNotConnected = [](const Result<void>& r, const char* what) {
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_EQ(r.error().text(), "not connected") << what;
  };
  expectNotConnected(client.SendText(original.From, "x"), "SendText");
  expectNotConnected(client.ReplyToEvent(original, "x"), "ReplyToEvent");
  expectNotConnected(client.ReplyToEvent(XMPPChatMessage{}, "x"), "ReplyToEvent on an empty record");
  expectNotConnected(client.MarkAsRead(original), "MarkAsRead");

  // MarkAsDelivered gives its caller no error to test, so the line it prints is captured.
  testing::internal::CaptureStdout();
  client.MarkAsDelivered(original);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "not connected\n");
}

// A session that exists but is closed must come back as Errc::Closed, so callers can tell it from
// the "not connected" of a client that has no session.
TEST(NoSessionTest, ClosedSessionErrorsAreReturnedUnchanged) {
  ClientHarness h;
  h.stream().session()->Close();
  auto sent = h.client().SendText(xmpp::Jid::Parse("bob@example.org").value(), "x");
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().Is(xmpp::Errc::Closed)) << sent.error().text();
}

}  // namespace
}  // namespace sdk
