// Routing of inbound stanzas by type and child element: each matching route
// once, in the document order of the children it matches first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmpp/router.h"
#include "xmpp/xml/element.h"

namespace {

using xmpp::xml::Builder;
using xmpp::xml::ElementView;
using xmpp::xml::Stanza;

// Message cases give chat state children this namespace although their routes are added without
// one, so these cases also check that such routes ignore the child's namespace.
constexpr std::string_view kChatStates = "http://jabber.org/protocol/chatstates";
constexpr std::string_view kReceipts = "urn:xmpp:receipts";

// The tests list children in the order they should appear in the stanza, so a case controls
// document order directly.
struct Child {
  std::string name;
  std::string ns;  // empty: the message's namespace
};

// Builds the message under test with a fixed sender and id. Each child is started and ended at
// once, which makes them siblings directly under the root in vector order. An absent type leaves
// the attribute out altogether, which is not the same input as type "normal". Finish is called on
// an rvalue, so the builder is not to be used afterwards.
Stanza Message(std::optional<std::string> type, const std::vector<Child>& children) {
  Builder b("message", xmpp::kClientNs);
  b.Attr("from", "juliet@example.com/balcony").Attr("id", "m1");
  if (type) b.Attr("type", *type);
  for (const auto& c : children) b.Start(c.name, c.ns).End();
  return std::move(b).Finish();
}

// A stanza of `type` with these children, and the receivers' notes it
// should cause, in order.
struct RouteCase {
  std::string name;
  std::optional<std::string> type;
  std::vector<Child> children;
  // Compared as a whole vector, so a missing, extra or reordered call fails the case; an empty
  // list means that no receiver may run.
  std::vector<std::string> calls;
};

// A router whose receivers note "<route>:<type>:<from>" in `calls`.
class RouterTest : public ::testing::Test {
 protected:
  void AddRoute(const std::string& type, const std::string& child,
                std::optional<std::string> ns = std::nullopt) {
    const std::string label = type + "/" + child;
    // The label is copied into the receiver because the local string ends with this method, while
    // the router keeps the receiver. Capturing `this` works because the router is a member of the
    // same fixture.
    router.AddMessageRoute(
        type, child,
        [this, label](const xmpp::MessageHeader& h, ElementView message) -> std::optional<xmpp::Error> {
          // The element name shows that a receiver gets the whole message and not the child that
          // matched its route.
          calls.push_back(label + " from " + h.From.String() + " in <" + std::string(message.Name()) + ">");
          return std::nullopt;
        },
        std::move(ns));
  }

  // GoogleTest makes a new fixture for each test, so routes added in one test are not seen by
  // another.
  xmpp::Router router;
  std::vector<std::string> calls;
};

// All cases run against the same five routes, so each case also checks that the routes it does not
// name stay silent.
TEST_F(RouterTest, CallsEachMatchingRouteOnceInDocumentOrder) {
  AddRoute("chat", "body");
  AddRoute("groupchat", "body");
  AddRoute("chat", "composing");
  AddRoute("groupchat", "composing");
  AddRoute("chat", "received", std::string(kReceipts));

  const std::string from = " from juliet@example.com/balcony in <message>";
  // The order comes from the first match of each route, not from registration. With composing,
  // body, composing, body, received, the first matches are children 1, 2 and 5, which gives three
  // calls in that order; children 3 and 4 add nothing.
  const RouteCase cases[] = {
      {"body then composing", "chat", {{"body", ""}, {"composing", std::string(kChatStates)}},
       {"chat/body" + from, "chat/composing" + from}},
      {"composing then body", "chat", {{"composing", std::string(kChatStates)}, {"body", ""}},
       {"chat/composing" + from, "chat/body" + from}},
      {"groupchat routes only", "groupchat", {{"body", ""}, {"composing", std::string(kChatStates)}},
       {"groupchat/body" + from, "groupchat/composing" + from}},
      {"no route for the child", "groupchat", {{"received", std::string(kReceipts)}}, {}},
      {"route namespace must match", "chat", {{"received", "urn:example:other"}}, {}},
      {"route namespace matches", "chat", {{"received", std::string(kReceipts)}}, {"chat/received" + from}},
      {"body in a foreign namespace", "chat", {{"body", "urn:example:other"}}, {"chat/body" + from}},
      {"two bodies: one call", "chat", {{"body", ""}, {"thread", ""}, {"body", ""}}, {"chat/body" + from}},
      {"repeated children in turn: the order of first matches", "chat",
       {{"composing", ""}, {"body", ""}, {"composing", ""}, {"body", ""}, {"received", std::string(kReceipts)}},
       {"chat/composing" + from, "chat/body" + from, "chat/received" + from}},
      {"type normal", "normal", {{"body", ""}, {"composing", std::string(kChatStates)}}, {}},
      {"no type", std::nullopt, {{"body", ""}, {"composing", std::string(kChatStates)}}, {}},
      {"no children", "chat", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's list is shared by the cases, so notes of the previous case must go before the
    // next stanza is routed.
    calls.clear();
    // The stanza is held in a local so that it is still alive while the router and the receivers
    // read it through views.
    const Stanza message = Message(c.type, c.children);
    const auto err = router.RouteMessage(message.Root());
    EXPECT_FALSE(err.has_value()) << err->text();
    EXPECT_EQ(calls, c.calls);
  }
}

// The repeated child costs one pass over the children, not a call each.
TEST_F(RouterTest, ThousandsOfRepeatedChildrenCallTheirRouteOnce) {
  AddRoute("chat", "body");
  AddRoute("chat", "composing");
  // The only composing child comes after 50000 bodies, so a router that stopped at its first match
  // or after some number of children would miss the second call.
  std::vector<Child> children(50000, Child{"body", ""});
  children.push_back({"composing", ""});
  const Stanza message = Message("chat", children);
  EXPECT_FALSE(router.RouteMessage(message.Root()).has_value());
  const std::string from = " from juliet@example.com/balcony in <message>";
  EXPECT_EQ(calls, (std::vector<std::string>{"chat/body" + from, "chat/composing" + from}));
}

// A receiver that fails must not keep later ones from running. A single error comes back as it
// was; several are joined with newlines, with the code and the cause taken from the first.
TEST_F(RouterTest, RunsEveryReceiverAndCombinesTheirErrors) {
  std::vector<std::string> ran;
  // Makes receivers that note their text and then fail with it. The text and code are copied into
  // each receiver, but `ran` is held by reference, so nothing may be routed once this test body
  // has returned.
  const auto failing = [&ran](std::string text, xmpp::Errc code) {
    return [&ran, text, code](const xmpp::MessageHeader&, ElementView) -> std::optional<xmpp::Error> {
      ran.push_back(text);
      return xmpp::Error(code, text);
    };
  };
  router.AddMessageRoute("chat", "body", failing("bad body", xmpp::Errc::Decode));
  router.AddMessageRoute("chat", "active", failing("bad state", xmpp::Errc::Other));
  router.AddMessageRoute("chat", "received", [&ran](const xmpp::MessageHeader&, ElementView) {
    ran.push_back("receipt");
    return std::optional<xmpp::Error>();
  });

  // The receipt receiver succeeds, so only one error arises and its text must come back without
  // any joining.
  const Stanza one = Message("chat", {{"received", ""}, {"body", ""}});
  auto single = router.RouteMessage(one.Root());
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->text(), "bad body");
  EXPECT_EQ(single->code(), xmpp::Errc::Decode);

  ran.clear();
  const Stanza three = Message("chat", {{"body", ""}, {"received", ""}, {"active", ""}});
  auto combined = router.RouteMessage(three.Root());
  // The successful receiver sits between the two failing ones: it runs after the first failure and
  // leaves no empty line in the combined text.
  EXPECT_EQ(ran, (std::vector<std::string>{"bad body", "receipt", "bad state"}));
  ASSERT_TRUE(combined.has_value());
  EXPECT_EQ(combined->text(), "bad body\nbad state");
  EXPECT_EQ(combined->code(), xmpp::Errc::Decode);
  ASSERT_NE(combined->cause(), nullptr);
  EXPECT_EQ(combined->cause()->text(), "bad body");
}

// The sender has nothing before the "@", which is not a valid address. The type and body would
// match the route, so an empty call list shows that the header is parsed before any receiver is
// called.
TEST_F(RouterTest, AHeaderThatDoesNotParseReachesNoReceiver) {
  AddRoute("chat", "body");
  Builder b("message", xmpp::kClientNs);
  b.Attr("type", "chat").Attr("from", "@example.com").Start("body").End();
  const Stanza message = std::move(b).Finish();
  auto err = router.RouteMessage(message.Root());
  ASSERT_TRUE(err.has_value());
  EXPECT_TRUE(err->Is(xmpp::Errc::Address));
  EXPECT_TRUE(calls.empty());
}

// An empty child name makes a route match the presence itself, and an empty type matches a
// presence without a type attribute. Such a route does not cover other types: "unavailable"
// reaches only its own route even when it carries the muc#user child.
TEST(Router, PresenceRoutesMatchThePresenceOrItsChildren) {
  xmpp::Router router;
  std::vector<std::string> calls;
  const auto note = [&calls](std::string label) {
    return [&calls, label](const xmpp::PresenceHeader& h, ElementView) -> std::optional<xmpp::Error> {
      calls.push_back(label + ":" + h.Type);
      return std::nullopt;
    };
  };
  // The child route is added before the one for the presence itself, yet "any:" is expected first,
  // so registration order does not decide.
  router.AddPresenceRoute("", "x", note("muc-user"), "http://jabber.org/protocol/muc#user");
  router.AddPresenceRoute("", "", note("any"));
  router.AddPresenceRoute("unavailable", "", note("gone"));

  const RouteCase cases[] = {
      {"itself first, then children", std::nullopt,
       {{"show", ""}, {"x", "http://jabber.org/protocol/muc#user"}}, {"any:", "muc-user:"}},
      {"foreign x", std::nullopt, {{"x", "vcard-temp:x:update"}}, {"any:"}},
      {"by type", "unavailable", {{"x", "http://jabber.org/protocol/muc#user"}}, {"gone:unavailable"}},
      {"no route", "subscribe", {}, {}},
      {"repeated x: once", std::nullopt,
       {{"x", "http://jabber.org/protocol/muc#user"}, {"x", "http://jabber.org/protocol/muc#user"}},
       {"any:", "muc-user:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // No sender is set here, so these cases also require that a presence without a from attribute
    // is routed without error.
    Builder b("presence", xmpp::kClientNs);
    if (c.type) b.Attr("type", *c.type);
    for (const auto& child : c.children) b.Start(child.name, child.ns).End();
    const Stanza presence = std::move(b).Finish();
    const auto err = router.RoutePresence(presence.Root());
    EXPECT_FALSE(err.has_value()) << err->text();
    EXPECT_EQ(calls, c.calls);
  }
}

// One line per dropped stanza, naming its kind and its sender as sent (at
// most 64 bytes of it, quoted), control characters escaped throughout.
TEST(Router, ReportsADroppedStanzaInOneLine) {
  struct Case {
    std::string name;
    std::string from;  // empty: no attribute
    std::string why;
    std::string line;
  };
  // The sender is quoted and cut: 200 letters become 64, then the closing quote and "...". The
  // reason is only escaped, so its quotes stay as they are while its newline turns into a
  // backslash and an "n", which keeps the report on one line.
  const Case cases[] = {
      {"message", "room@muc.example.org/\xE1\x84\x80", "invalid 'from' attribute: resourcepart disallowed",
       "dropped message from \"room@muc.example.org/\xE1\x84\x80\": invalid 'from' attribute: resourcepart disallowed"},
      {"presence", "", "bad", "dropped presence from \"\": bad"},
      {"message", std::string(200, 'a') + "@example.org", "bad",
       "dropped message from \"" + std::string(64, 'a') + "\"...: bad"},
      {"message", "a\nb@example.org", "expected \"x\"\njoined muc 9/9",
       "dropped message from \"a\\nb@example.org\": expected \"x\"\\njoined muc 9/9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    xmpp::Router router;
    std::vector<std::string> lines;
    // The report receives a view, so the text is copied into a string to be compared later.
    router.SetDropReport([&lines](std::string_view line) { lines.emplace_back(line); });
    Builder b(c.name, xmpp::kClientNs);
    if (!c.from.empty()) b.Attr("from", c.from);
    const Stanza stanza = std::move(b).Finish();
    router.ReportDropped(stanza.Root(), xmpp::Error(xmpp::Errc::Decode, c.why));
    // Comparing the whole list also checks that the report is called exactly once for a stanza.
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
}

TEST(Router, FindsIqHandlersByTypeAndPayload) {
  xmpp::Router router;
  // Each handler answers with an element named after its tag, so the root name of the reply tells
  // which handler was found.
  const auto answer = [](std::string tag) -> xmpp::IqHandler {
    return [tag](const xmpp::IqHeader&, ElementView) -> std::expected<std::optional<Stanza>, xmpp::StanzaError> {
      return Stanza(Builder(tag).Finish());
    };
  };
  // The same payload is registered for get and set with different answers, so a lookup that
  // ignored the type would return the wrong one.
  router.AddIqHandler("get", "query", "jabber:iq:version", answer("version"));
  router.AddIqHandler("set", "query", "jabber:iq:version", answer("set-version"));
  router.AddIqHandler("get", "ping", "urn:xmpp:ping", answer("pong"));

  struct Case {
    std::string type;
    std::vector<Child> children;
    std::string found;  // root name of the handler's answer, empty for none
  };
  const Case cases[] = {
      {"get", {{"query", "jabber:iq:version"}}, "version"},
      {"set", {{"query", "jabber:iq:version"}}, "set-version"},
      {"get", {{"ping", "urn:xmpp:ping"}}, "pong"},
      {"get", {{"query", "http://jabber.org/protocol/disco#info"}}, ""},
      {"set", {{"ping", "urn:xmpp:ping"}}, ""},
      {"get", {}, ""},
      // Only the first child is the payload.
      {"get", {{"other", "urn:example"}, {"ping", "urn:xmpp:ping"}}, ""},
  };
  for (const auto& c : cases) {
    Builder b("iq", xmpp::kClientNs);
    b.Attr("type", c.type).Attr("id", "q1");
    for (const auto& child : c.children) b.Start(child.name, child.ns).End();
    const Stanza iq = std::move(b).Finish();
    // The result is a pointer that is null when nothing matches the type together with the name
    // and namespace of the payload.
    const xmpp::IqHandler* handler = router.FindIqHandler(c.type, iq.Root());
    SCOPED_TRACE(iq.ToXml());
    if (c.found.empty()) {
      EXPECT_EQ(handler, nullptr);
      continue;
    }
    ASSERT_NE(handler, nullptr);
    auto reply = (*handler)(xmpp::IqHeader{}, iq.Root());
    // Two layers are checked before the reply is read: the handler did not return a stanza error,
    // and it did return a stanza, which is optional.
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_EQ((*reply)->Root().Name(), c.found);
  }
}

}  // namespace
