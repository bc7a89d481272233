// Client creation: room addresses, the user address and the routes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "sdk/client.h"
#include "internal/client_access.h"
#include "support/output_capture.h"
#include "xmpp/xml/parser.h"

namespace {

sdk::LoginInfo Login(std::string user, std::string nick, std::vector<std::string> rooms) {
  sdk::LoginInfo login;
  login.User = std::move(user);
  login.Password = "pw";
  login.DisplayName = std::move(nick);
  login.MucsToJoin = std::move(rooms);
  return login;
}

// The text is appended to an opening stream tag because the parser yields stanzas only inside a
// stream. Events before the stanza are passed over, and text with no complete stanza fails the
// test and gives back an empty one.
xmpp::xml::Stanza ParseStanza(const std::string& xml) {
  xmpp::xml::StreamParser parser;
  auto fed = parser.Feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" + xml);
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do not
  // compile in a function that returns a stanza.
  EXPECT_TRUE(fed.has_value()) << (fed ? "" : fed.error().text());
  while (auto ev = parser.Next()) {
    if (auto* s = std::get_if<xmpp::xml::Stanza>(&*ev)) return std::move(*s);
  }
  ADD_FAILURE() << "no stanza in " << xml;
  return {};
}

TEST(CreateClient, ReportsInvalidRoomsAndKeepsTheOthersInOrder) {
  auto login = Login("me@example.test", "alice",
                     {"one@conference.example.test", "@bad", "two@conference.example.test"});
  // The capture has to exist before CreateClient runs, as the complaint about "@bad" is written
  // during that call.
  zelltest::OutputCapture out;
  auto client = sdk::CreateClient(login, {}, {}, {}, {}, {});
  std::string text = out.TakeStdout();
  ASSERT_TRUE(client.has_value());
  ASSERT_EQ(sdk::internal::ClientAccess::mucsToJoin(**client).size(), 2u);
  EXPECT_EQ(sdk::internal::ClientAccess::mucsToJoin(**client)[0].String(), "one@conference.example.test/alice");
  EXPECT_EQ(sdk::internal::ClientAccess::mucsToJoin(**client)[1].String(), "two@conference.example.test/alice");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // wording after the prefix is left open.
  EXPECT_EQ(text.rfind("Error parsing MUC jid: ", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ((*client)->JID.String(), "me@example.test");
  EXPECT_EQ((*client)->Server, "example.test");
  // Creating a client opens nothing: session, upload component and room channels are still unset
  // here.
  EXPECT_EQ((*client)->Session.load(), nullptr);
  EXPECT_EQ((*client)->HttpUploadComponent.load(), nullptr);
  EXPECT_EQ(sdk::internal::ClientAccess::mucChannels(**client).Size(), 0u);
}

// With an empty name the room address would end in "/" with nothing behind it, which is not a
// valid address. Both rooms are dropped and reported, yet the client itself is still created, just
// with no rooms to join.
TEST(CreateClient, EmptyDisplayNameMakesEveryRoomInvalid) {
  auto login = Login("me@example.test", "", {"one@conference.example.test", "two@conference.example.test"});
  zelltest::OutputCapture out;
  auto client = sdk::CreateClient(login, {}, {}, {}, {}, {});
  std::string text = out.TakeStdout();
  ASSERT_TRUE(client.has_value());
  EXPECT_TRUE(sdk::internal::ClientAccess::mucsToJoin(**client).empty());
  std::istringstream lines(text);
  int count = 0;
  // The loop counts every line and checks each prefix, so an extra line of another kind fails as
  // well. A final line feed does not add an empty line to the count.
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line.rfind("Error parsing MUC jid: ", 0), 0u) << line;
  }
  EXPECT_EQ(count, 2);
}

TEST(CreateClient, NoRoomsWritesNothing) {
  auto login = Login("me@example.test", "alice", {});
  zelltest::OutputCapture out;
  auto client = sdk::CreateClient(login, {}, {}, {}, {}, {});
  EXPECT_TRUE(client.has_value());
  EXPECT_EQ(out.TakeStdout(), "");
}

// Rooms are parsed before the user address. Although no client comes back, the line about "@bad"
// has already been printed, and a change of that order would lose it.
TEST(CreateClient, InvalidUserFailsAfterTheRoomsWereReported) {
  auto login = Login("@example.test", "alice", {"@bad"});
  zelltest::OutputCapture out;
  auto client = sdk::CreateClient(login, {}, {}, {}, {}, {});
  std::string text = out.TakeStdout();
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().text().rfind("Could not parse user JID from `@example.test - ", 0), 0u)
      << client.error().text();
  // The prefix check alone would also accept a message that stops there; the length check demands
  // that a reason follows.
  EXPECT_GT(client.error().text().size(), std::string("Could not parse user JID from `@example.test - ").size());
  EXPECT_EQ(text.rfind("Error parsing MUC jid: ", 0), 0u);
}

// The host and TLS fields deliberately disagree with the user address. Server still comes from the
// domain of the address, so "elsewhere.invalid" has no influence on it.
TEST(CreateClient, HostAndTlsSettingsAreOnlyCarried) {
  auto login = Login("me@example.test/laptop", "alice", {});
  login.Host = "elsewhere.invalid";
  login.TLSoff = true;
  login.StartTLS = true;
  auto client = sdk::CreateClient(login, {}, {}, {}, {}, {});
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ((*client)->Server, "example.test");
  EXPECT_EQ((*client)->JID.Resource(), "laptop");
  // Comparing addresses shows that the client refers to the caller's LoginInfo instead of copying
  // it. The login must therefore outlive the client, which is why these tests keep it in a local
  // variable declared first.
  EXPECT_EQ(&(*client)->Login, &login);
}

// Routes reach receivers once per matching child, in document order.
struct RouteCase {
  // Also used as the name of the generated test, so it must be unique and contain only letters,
  // digits and underscores.
  const char* name;
  const char* xml;
  // Labels in the order the receivers are expected to run; empty when the message must reach none
  // of them.
  std::vector<std::string> calls;
};

class Routing : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routing, CallsReceiversPerChildInOrder) {
  const RouteCase& c = GetParam();
  auto login = Login("me@example.test", "alice", {});
  // All receivers append to this one list, so a single comparison covers which of them ran, how
  // often and in what order. They capture it by reference, hence it is declared before the client.
  std::vector<std::string> calls;
  auto client = sdk::CreateClient(
      login, [&](sdk::XmppClient&, const sdk::XMPPChatMessage&) { calls.push_back("dm"); },
      [&](sdk::XmppClient&, std::shared_ptr<xmpp::MucChannel>, const sdk::XMPPChatMessage&) {
        calls.push_back("group");
      },
      [&](sdk::XmppClient&, const xmpp::Jid&, sdk::ChatState s) { calls.push_back("state" + std::to_string(s)); },
      [&](sdk::XmppClient&, const xmpp::Jid&, const std::string& id) { calls.push_back("received:" + id); },
      [&](sdk::XmppClient&, const xmpp::Jid&, const std::string& id) { calls.push_back("displayed:" + id); });
  ASSERT_TRUE(client.has_value());
  auto stanza = ParseStanza(c.xml);
  zelltest::OutputCapture out;  // the room receiver writes a line
  auto err = (*client)->Multiplexer.RouteMessage(stanza.Root());
  (void)out.TakeStdout();
  // A message that matches no route is not an error; the rows with empty calls rely on that.
  EXPECT_FALSE(err.has_value()) << (err ? err->text() : "");
  EXPECT_EQ(calls, c.calls);
}

// The message type decides first: a normal or untyped message reaches nothing, whatever its
// children are. Within chat and groupchat each child is matched in turn, so gone, paused,
// inactive, displayed and body give state4, state3, state1, displayed:9 and group. A receipt in a
// groupchat is ignored while a displayed marker is passed on, and a body counts in a foreign
// namespace too.
INSTANTIATE_TEST_SUITE_P(
    Cases, Routing,
    ::testing::Values(
        RouteCase{"BodyThenComposing",
                  "<message type='chat' from='a@x.test/r' id='1'><body>hi</body>"
                  "<composing xmlns='http://jabber.org/protocol/chatstates'/></message>",
                  {"dm", "state2"}},
        RouteCase{"ComposingThenBody",
                  "<message type='chat' from='a@x.test/r' id='1'>"
                  "<composing xmlns='http://jabber.org/protocol/chatstates'/><body>hi</body></message>",
                  {"state2", "dm"}},
        RouteCase{"GroupchatReceivedReachesNothing",
                  "<message type='groupchat' from='r@c.x.test/n' id='1'><received xmlns='urn:xmpp:receipts' "
                  "id='5'/></message>",
                  {}},
        RouteCase{"ForeignNamespaceBodyIsRouted",
                  "<message type='chat' from='a@x.test/r' id='1'><body xmlns='urn:example:other'>hi</body></message>",
                  {"dm"}},
        RouteCase{"NormalMessageReachesNothing",
                  "<message type='normal' from='a@x.test/r'><body>hi</body><active "
                  "xmlns='http://jabber.org/protocol/chatstates'/></message>",
                  {}},
        RouteCase{"NoTypeReachesNothing", "<message from='a@x.test/r'><body>hi</body></message>", {}},
        RouteCase{"ChatBodyActiveReceived",
                  "<message type='chat' from='a@x.test/r' id='1'><body>hi</body>"
                  "<active xmlns='http://jabber.org/protocol/chatstates'/>"
                  "<received xmlns='urn:xmpp:receipts' id='7'/></message>",
                  {"dm", "state0", "received:7"}},
        RouteCase{"GroupchatStatesAndMarker",
                  "<message type='groupchat' from='r@c.x.test/n'><gone xmlns='http://jabber.org/protocol/chatstates'/>"
                  "<paused xmlns='http://jabber.org/protocol/chatstates'/>"
                  "<inactive xmlns='http://jabber.org/protocol/chatstates'/>"
                  "<displayed xmlns='urn:xmpp:chat-markers:0' id='9'/><body>b</body></message>",
                  {"state4", "state3", "state1", "displayed:9", "group"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
