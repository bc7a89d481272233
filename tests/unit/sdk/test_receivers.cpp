// Inbound routing: which handlers a message reaches, with what, and the
// automatic delivery receipts.
#include <gtest/gtest.h>

#include "support/client_harness.h"

namespace sdk {
namespace {

using test::ClientHarness;
using test::MaskWriterIds;
using Lines = std::vector<std::string>;

constexpr const char* kChatStates = "http://jabber.org/protocol/chatstates";

struct Case {
  const char* name;
  std::string inbound;
  Lines events;
  Lines written;  // stanzas the client wrote in answer
  Lines output;   // lines on standard output
};

Lines OutputLines(const std::string& captured) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = captured.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(captured.substr(start, nl - start));
  }
  return lines;
}

TEST(ReceiversTest, RoutesEachMatchingChildToItsHandler) {
  const std::string cs = std::string("xmlns='") + kChatStates + "'";
  const Case cases[] = {
      {"direct message with request: one handler call and a receipt with the message's id",
       "<message type='chat' from='alice@example.org/desk' to='me@example.org/zell' id='m1'><body>hi</body>"
       "<origin-id xmlns='urn:xmpp:sid:0' id='o1'/><request xmlns='urn:xmpp:receipts'/></message>",
       {"dm alice@example.org/desk m1 chat | body=\"hi\"; origin-id=o1; request; parsed; cleaned=\"hi\""},
       {R"(<message id="*" to="alice@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id="m1"/></message>)"},
       {}},
      {"direct message without id: receipt with an empty id",
       "<message type='chat' from='alice@example.org/desk'><body>hi</body><request xmlns='urn:xmpp:receipts'/></message>",
       {"dm alice@example.org/desk  chat | body=\"hi\"; request; parsed; cleaned=\"hi\""},
       {R"(<message id="*" to="alice@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id=""/></message>)"},
       {}},
      {"room message with request: no receipt",
       "<message type='groupchat' from='room@muc.example.org/nick' id='g1'><body>hey</body>"
       "<request xmlns='urn:xmpp:receipts'/></message>",
       {"group room@muc.example.org/nick channel=none | body=\"hey\"; request; parsed; cleaned=\"hey\""},
       {},
       {"groupchat room@muc.example.org/nick, found channel: false"}},
      {"room message from a joined room",
       "<message type='groupchat' from='joined@muc.example.org/nick'><body>hey</body></message>",
       {"group joined@muc.example.org/nick channel=joined@muc.example.org | body=\"hey\"; parsed; cleaned=\"hey\""},
       {},
       {"groupchat joined@muc.example.org/nick, found channel: true"}},
      {"body then composing",
       "<message type='chat' from='a@example.org/r'><body>x</body><composing " + cs + "/></message>",
       {"dm a@example.org/r  chat | body=\"x\"; composing; parsed; cleaned=\"x\"", "state a@example.org/r 2"},
       {},
       {}},
      {"composing then body",
       "<message type='chat' from='a@example.org/r'><composing " + cs + "/><body>x</body></message>",
       {"state a@example.org/r 2", "dm a@example.org/r  chat | body=\"x\"; composing; parsed; cleaned=\"x\""},
       {},
       {}},
      {"two bodies: two full records and two receipts",
       "<message type='chat' from='a@example.org/r' id='m2'><body>one</body><body>two</body>"
       "<request xmlns='urn:xmpp:receipts'/></message>",
       {"dm a@example.org/r m2 chat | body=\"two\"; request; parsed; cleaned=\"two\"",
        "dm a@example.org/r m2 chat | body=\"two\"; request; parsed; cleaned=\"two\""},
       {R"(<message id="*" to="a@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id="m2"/></message>)",
        R"(<message id="*" to="a@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id="m2"/></message>)"},
       {}},
      {"body in a foreign namespace is routed and read",
       "<message type='chat' from='a@example.org/r'><body xmlns='urn:other'>x</body></message>",
       {"dm a@example.org/r  chat | body=\"x\"; parsed; cleaned=\"x\""},
       {},
       {}},
      {"chat states in rooms carry the occupant address",
       "<message type='groupchat' from='room@muc.example.org/nick'><active " + cs + "/><paused " + cs +
           "/><inactive " + cs + "/></message>",
       {"state room@muc.example.org/nick 0", "state room@muc.example.org/nick 3",
        "state room@muc.example.org/nick 1"},
       {},
       {}},
      {"a chat state in any namespace counts",
       "<message type='chat' from='a@example.org/r'><gone xmlns='urn:other'/></message>",
       {"state a@example.org/r 4"},
       {},
       {}},
      {"normal message reaches no receiver",
       "<message type='normal' from='a@example.org/r'><body>x</body><active " + cs + "/></message>",
       {},
       {},
       {}},
      {"message without type reaches no receiver",
       "<message from='a@example.org/r'><body>x</body></message>",
       {},
       {},
       {}},
      {"delivery receipt in a chat",
       "<message type='chat' from='a@example.org/r'><received xmlns='urn:xmpp:receipts' id='m9'/></message>",
       {"received a@example.org/r m9"},
       {},
       {}},
      {"delivery receipt in a room reaches nobody",
       "<message type='groupchat' from='room@muc.example.org/nick'><received xmlns='urn:xmpp:receipts' "
       "id='m9'/></message>",
       {},
       {},
       {}},
      {"displayed markers in chats and rooms, without id too",
       "<message type='chat' from='a@example.org/r'><displayed xmlns='urn:xmpp:chat-markers:0' id='d1'/></message>"
       "<message type='groupchat' from='room@muc.example.org/nick'><displayed xmlns='urn:xmpp:chat-markers:0'/>"
       "</message>",
       {"displayed a@example.org/r d1", "displayed room@muc.example.org/nick "},
       {},
       {}},
      {"a reply reaches the handler already cut",
       "<message type='chat' from='a@example.org/r' id='m3'><body>b | TODO ago\n&gt; hi\nok</body>"
       "<reply xmlns='urn:xmpp:reply:0' id='m1' to='b@example.org/x'/>"
       "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='0' end='17'/></fallback></message>",
       {"dm a@example.org/r m3 chat | body=\"b | TODO ago\n> hi\nok\"; reply=m1 to b@example.org/x; "
        "fallback=[urn:xmpp:reply:0 0-17]; cleaned=\"\nok\"; quote=\"b | TODO ago\n> hi\""},
       {},
       {}},
  };
  for (const auto& c : cases) {
    ClientHarness h;
    h.client().mucChannels.Set("joined@muc.example.org",
                               std::make_shared<xmpp::MucChannel>(xmpp::Jid::Parse("joined@muc.example.org/me").value()));
    testing::internal::CaptureStdout();
    Lines events = h.Exchange(c.inbound);
    Lines output = OutputLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(MaskWriterIds(h.stream().Written()), c.written) << c.name;
    EXPECT_EQ(output, c.output) << c.name;
  }
}

TEST(ReceiversTest, HandlerRecordsShareTheirParts) {
  ClientHarness h;
  h.Exchange("<message type='chat' from='a@example.org/r'><body>hello</body></message>");
  auto records = h.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].CleanedBody, records[0].Body) << "an uncut text is the same text";
}

TEST(ReceiversTest, UnsetHandlersDropTheirMessagesUnread) {
  test::HandlerSet none{false, false, false, false, false};
  ClientHarness h(none);
  // Each of these would fail to decode if it were read.
  Lines events = h.Exchange(
      "<message type='chat' from='a@example.org/r'><body>x</body><reply id='r' to='b@c'/>"
      "<received xmlns='urn:xmpp:chat-markers:0'/><displayed xmlns='urn:xmpp:receipts'/></message>"
      "<message type='groupchat' from='room@muc.example.org/n'><body>x</body><reply id='r' to='b@c'/></message>");
  EXPECT_EQ(events, Lines{});
  EXPECT_EQ(h.stream().Written(), Lines{});
}

struct FailureCase {
  const char* name;
  const char* inbound;
  Lines events;  // of the other receivers of the same message
};

TEST(ReceiversTest, DecodingFailureEndsTheSession) {
  const FailureCase cases[] = {
      {"reply without namespace in a direct message, after the other receivers ran",
       "<message type='chat' from='a@example.org/r'><body>x</body><reply id='r1' to='b@c'/>"
       "<composing xmlns='http://jabber.org/protocol/chatstates'/></message>",
       {"state a@example.org/r 2"}},
      {"reply without namespace in a room message",
       "<message type='groupchat' from='room@muc.example.org/n'><body>x</body><reply id='r1' to='b@c'/></message>",
       {}},
      {"receipt in the markers namespace",
       "<message type='chat' from='a@example.org/r'><received xmlns='urn:xmpp:chat-markers:0' id='x'/></message>",
       {}},
      {"marker in the receipts namespace",
       "<message type='groupchat' from='room@muc.example.org/n'><displayed xmlns='urn:xmpp:receipts'/></message>",
       {}},
      {"fallback start not a number",
       "<message type='chat' from='a@example.org/r'><body>x</body><fallback xmlns='urn:xmpp:fallback:0'>"
       "<body start='x'/></fallback></message>",
       {}},
  };
  for (const auto& c : cases) {
    ClientHarness h;
    testing::internal::CaptureStdout();
    h.stream().Inject(c.inbound);
    auto end = h.stream().WaitForEnd();
    (void)testing::internal::GetCapturedStdout();
    ASSERT_FALSE(end.has_value()) << c.name;
    EXPECT_TRUE(end.error().Is(xmpp::Errc::Decode)) << c.name << ": " << end.error().text();
    EXPECT_EQ(h.Events(), c.events) << c.name;
    auto written = h.stream().Written();
    ASSERT_FALSE(written.empty()) << c.name;
    EXPECT_NE(written.front().find("undefined-condition"), std::string::npos) << c.name << ": " << written.front();
  }
}

}  // namespace
}  // namespace sdk
