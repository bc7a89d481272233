// Stanza headers and stanza errors read from elements.
#include <gtest/gtest.h>

#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"

namespace {

using xmpp::xml::Builder;
using xmpp::xml::Stanza;

// Builds small client-namespace elements from name and value pairs and checks what the header
// readers and the stanza error reader get out of them. Each test keeps the built Stanza in a local
// or a table row and passes its Root() to the reader. The three kinds of header go through the
// same checks, since they share their attributes. The memo test compares two readings of the same
// element instead of fixed values, so its table can grow without expectations being written.
struct Attr {
  std::string name, value;
};

// Attributes are added in list order under the exact name given, so "xml:lang" goes in with its
// prefix and "lang" stays a different attribute. Finish is called on the moved builder, which is
// not used again.
Stanza Element(std::string_view name, const std::vector<Attr>& attrs) {
  Builder b(name, xmpp::kClientNs);
  for (const auto& a : attrs) b.Attr(a.name, a.value);
  return std::move(b).Finish();
}

// One attribute list serves all three kinds. "chat" is no iq type in XMPP, yet the iq header is
// expected to return it: reading a header copies the type and does not judge it.
TEST(StanzaHeader, ReadsTheStartTagOfEachKind) {
  const std::vector<Attr> attrs = {{"id", "m1"},
                                   {"to", "Juliet@Example.com/Balcony"},
                                   {"from", "romeo@example.net/orchard"},
                                   {"xml:lang", "en"},
                                   {"type", "chat"}};
  const Stanza message = Element("message", attrs);
  auto m = xmpp::ParseMessageHeader(message.Root());
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(m->XMLName, (xmpp::QName{"jabber:client", "message"}));
  EXPECT_EQ(m->ID, "m1");
  EXPECT_EQ(m->To.String(), "juliet@example.com/Balcony");
  EXPECT_EQ(m->From.String(), "romeo@example.net/orchard");
  EXPECT_EQ(m->Lang, "en");
  EXPECT_EQ(m->Type, "chat");

  const Stanza presence = Element("presence", attrs);
  auto p = xmpp::ParsePresenceHeader(presence.Root());
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->From.String(), "romeo@example.net/orchard");
  EXPECT_EQ(p->Lang, "en");

  const Stanza iq = Element("iq", attrs);
  auto i = xmpp::ParseIqHeader(iq.Root());
  ASSERT_TRUE(i.has_value());
  EXPECT_EQ(i->ID, "m1");
  EXPECT_EQ(i->Type, "chat");
}

// An empty 'to' counts as no address at all and is not refused, unlike "@example.com" in the next
// test. 'from' is left out entirely, so both ways of having no address are covered.
TEST(StanzaHeader, MissingAttributesLeaveFieldsEmpty) {
  // A plain "lang" attribute is not xml:lang.
  const Stanza message = Element("message", {{"lang", "de"}, {"to", ""}});
  auto m = xmpp::ParseMessageHeader(message.Root());
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->To.Empty());
  EXPECT_TRUE(m->From.Empty());
  EXPECT_EQ(m->ID, "");
  EXPECT_EQ(m->Lang, "");
  EXPECT_EQ(m->Type, "");
}

// Each case sets a single attribute, so the name quoted in the error text can only come from that
// one. The text is that prefix followed by the reason the address did not parse.
TEST(StanzaHeader, RefusesAddressesThatDoNotParse) {
  struct Case {
    Attr attr;
    std::string text;
  };
  const Case cases[] = {
      {{"to", "@example.com"}, "invalid 'to' attribute: localpart must not be empty"},
      {{"from", "a@example.com/"}, "invalid 'from' attribute: resourcepart must not be empty"},
      {{"from", "a b@example.com"}, "invalid 'from' attribute: localpart contains disallowed character U+0020"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr.value);
    const Stanza s = Element("message", {c.attr});
    // Generic because it is called with the results of three different readers. A failed ASSERT
    // leaves only the lambda, so the remaining kinds are still checked.
    const auto check = [&](const auto& header) {
      ASSERT_FALSE(header.has_value());
      EXPECT_EQ(header.error().code(), xmpp::Errc::Address);
      EXPECT_EQ(header.error().text(), c.text);
      // The address error itself must stay reachable as the cause, not only as words in the text.
      EXPECT_NE(header.error().cause(), nullptr);
    };
    check(xmpp::ParseMessageHeader(s.Root()));
    check(xmpp::ParsePresenceHeader(s.Root()));
    check(xmpp::ParseIqHeader(s.Root()));
  }
}

// A stream of headers read through one memo reads each as it reads alone:
// repeated, changed and refused addresses, in an order that has the memo
// hold the address before each one.
TEST(StanzaHeader, MemoReadsEveryHeaderAsItReadsAlone) {
  // Neighbouring rows differ in one respect: another resource, another spelling of the same
  // address, no resource, a refused one. The bad address comes twice, so a memo that took a
  // refused address for a good one would show on the repeat. The literal with the accented letter
  // is split because the following 'b' is a hex digit and would be read as part of the escape.
  const std::vector<std::pair<std::string, std::string>> toFrom = {
      {"me@example.org/zell", "Room@Conference.example.org/alice"},
      {"me@example.org/zell", "Room@Conference.example.org/bob"},
      {"me@example.org/zell", "room@conference.example.org/bob"},
      {"me@example.org/zell", "room@conference.example.org/"},
      {"me@example.org/zell", "room@conference.example.org"},
      {"me@example.org/zell",
       "room@conference.example.org/b\xc3\xa9"
       "b"},
      {"me@example.org/zell", "room@conference.example.org/a\x01"},
      {"me@example.org/zell", "bad@@example.org/x"},
      {"me@example.org/zell", "bad@@example.org/x"},
      {"Me@Example.org/zell", "room@conference.example.org/carol"},
      {"me@example.org/", "room@conference.example.org/carol"},
      {"", "conference.example.org"},
      {"", "conference.example.org/x"},
      {"me@example.org/zell", ""},
  };
  // Must live outside the loop: a fresh memo for each row would hold nothing from the row before,
  // and the comparison would prove nothing.
  xmpp::HeaderMemo memo;
  for (const auto& [to, from] : toFrom) {
    std::vector<Attr> attrs = {{"id", "m1"}, {"type", "groupchat"}};
    // An empty string in the table means the attribute is absent. A remembered address must not
    // leak into a header that has none.
    if (!to.empty()) attrs.push_back({"to", to});
    if (!from.empty()) attrs.push_back({"from", from});
    const Stanza message = Element("message", attrs);
    const auto alone = xmpp::ParseMessageHeader(message.Root());
    const auto withMemo = xmpp::ParseMessageHeader(message.Root(), memo);
    SCOPED_TRACE(to + " " + from);
    // Both readings must agree on success before either the error or the fields are touched.
    ASSERT_EQ(alone.has_value(), withMemo.has_value());
    if (!alone) {
      EXPECT_EQ(alone.error().text(), withMemo.error().text());
      continue;
    }
    EXPECT_EQ(alone->To, withMemo->To);
    EXPECT_EQ(alone->From, withMemo->From);
    EXPECT_EQ(alone->XMLName, withMemo->XMLName);
    EXPECT_EQ(alone->ID, withMemo->ID);
    EXPECT_EQ(alone->Type, withMemo->Type);
  }
}

// Each case pairs an element with the parsed error and its one-line description. The stanzas are
// built in blocks because the builder calls need statements of their own.
TEST(StanzaError, ReadsTypeConditionAndText) {
  struct Case {
    std::string name;
    Stanza stanza;
    std::optional<xmpp::StanzaError> want;
    std::string described;
  };
  std::vector<Case> cases;
  {
    Builder b("iq", xmpp::kClientNs);
    // The query is ended before the error starts, so the two are siblings and the reader has to
    // pass over the payload to find the error.
    b.Attr("type", "error").Start("query", "jabber:iq:version").End();
    b.Start("error").Attr("type", "cancel");
    b.Start("service-unavailable", xmpp::kStanzasNs).End();
    b.Start("text", xmpp::kStanzasNs).Text("not here").End();
    cases.push_back({"condition then text", std::move(b).Finish(),
                     xmpp::StanzaError{"cancel", "service-unavailable", "not here"},
                     "service-unavailable (cancel): not here"});
  }
  {
    // Text first, an application-specific child in between; the condition
    // is the first child in the stanzas namespace that is not `text`.
    Builder b("presence", xmpp::kClientNs);
    b.Attr("type", "error").Start("error").Attr("type", "auth");
    b.Start("text", xmpp::kStanzasNs).Text("members only").End();
    b.Start("detail", "urn:example:app").End();
    b.Start("registration-required", xmpp::kStanzasNs).End();
    // A second condition: the expected result keeps registration-required, so a later one must not
    // replace the first.
    b.Start("forbidden", xmpp::kStanzasNs).End();
    cases.push_back({"text first", std::move(b).Finish(),
                     xmpp::StanzaError{"auth", "registration-required", "members only"},
                     "registration-required (auth): members only"});
  }
  {
    Builder b("message", xmpp::kClientNs);
    b.Attr("type", "error").Start("error").Attr("type", "wait");
    // Without a text child the text is empty and the description drops the colon:
    // "resource-constraint (wait)".
    b.Start("resource-constraint", xmpp::kStanzasNs).End();
    cases.push_back({"no text", std::move(b).Finish(), xmpp::StanzaError{"wait", "resource-constraint", ""},
                     "resource-constraint (wait)"});
  }
  {
    Builder b("iq", xmpp::kClientNs);
    b.Attr("type", "result").Start("query", "jabber:iq:version").End();
    // No error child gives no value at all, not an empty StanzaError. The description of this row
    // is never compared, because the loop goes on before reaching it.
    cases.push_back({"no error child", std::move(b).Finish(), std::nullopt, ""});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = xmpp::ReadStanzaError(c.stanza.Root());
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->type, c.want->type);
    EXPECT_EQ(got->condition, c.want->condition);
    EXPECT_EQ(got->text, c.want->text);
    EXPECT_EQ(got->Describe(), c.described);
  }
}

}  // namespace
