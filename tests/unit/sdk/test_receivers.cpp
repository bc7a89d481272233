// Inbound routing: which handlers a message reaches, with what, and the
// automatic delivery receipts.
#include <gtest/gtest.h>

#include "internal/client_access.h"
#include "support/client_harness.h"

namespace sdk {
namespace {

using test::ClientHarness;
using Lines = std::vector<std::string>;

// The proper namespace for the chat state samples. Routing goes by element name, though: one
// sample sends "gone" in another namespace and still expects its event.
constexpr const char* kChatStates = "http://jabber.org/protocol/chatstates";

struct Case {
  const char* name;
  std::string inbound;
  // Handler calls as the harness writes them down, in the order they happened. For chat states the
  // number at the end is the state: active 0, inactive 1, composing 2, paused 3, gone 4.
  Lines events;
  // Compared in full, so an empty list asserts that no receipt went out.
  Lines written;  // stanzas the client wrote in answer
  Lines output;   // lines on standard output
};

// Keeps lines that end in a line feed; text after the last one is left out. "a\n\nb" gives "a" and
// an empty line, but not "b".
Lines OutputLines(const std::string& captured) {
  Lines lines;
  std::size_t start = 0;
  // start moves to just past each line feed found, and the loop ends when find reports npos.
  for (std::size_t nl; (nl = captured.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(captured.substr(start, nl - start));
  }
  return lines;
}

// A message can reach several handlers, one for each kind of child it carries, in the order those
// children first appear: body before composing gives the record first, the reverse order gives the
// state first. Repeated children of one kind give a single call, and with two bodies the record
// holds the last text. Types other than chat and groupchat reach none of the handlers set here.
TEST(ReceiversTest, RoutesEachMatchingChildToItsHandler) {
  const std::string cs = std::string("xmlns='") + kChatStates + "'";
  // Receipts are answered for chat messages alone, addressed to the sender's bare address and
  // naming the id attribute even when it is missing, which gives an empty id. A room message
  // prints a line telling whether its channel was found.
  const Case cases[] = {
      {"direct message with request: one handler call and a receipt with the message's id",
       "<message type='chat' from='alice@example.org/desk' to='me@example.org/zell' id='m1'><body>hi</body>"
       "<origin-id xmlns='urn:xmpp:sid:0' id='o1'/><request xmlns='urn:xmpp:receipts'/></message>",
       {"dm alice@example.org/desk m1 chat | body=\"hi\"; origin-id=o1; request; parsed; cleaned=\"hi\""},
       {R"(<message id="id-1" to="alice@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id="m1"/></message>)"},
       {}},
      {"direct message without id: receipt with an empty id",
       "<message type='chat' from='alice@example.org/desk'><body>hi</body><request xmlns='urn:xmpp:receipts'/></message>",
       {"dm alice@example.org/desk  chat | body=\"hi\"; request; parsed; cleaned=\"hi\""},
       {R"(<message id="id-1" to="alice@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id=""/></message>)"},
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
      {"two bodies and two states: one record, one receipt, one state",
       "<message type='chat' from='a@example.org/r' id='m2'><body>one</body><composing " + cs +
           "/><body>two</body><composing " + cs + "/><request xmlns='urn:xmpp:receipts'/></message>",
       {"dm a@example.org/r m2 chat | body=\"two\"; request; composing; parsed; cleaned=\"two\"",
        "state a@example.org/r 2"},
       {R"(<message id="id-1" to="a@example.org" type="chat"><received xmlns="urn:xmpp:receipts" id="m2"/></message>)"},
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
    internal::ClientAccess::mucChannels(h.client()).Set("joined@muc.example.org",
                               std::make_shared<xmpp::MucChannel>(xmpp::Jid::Parse("joined@muc.example.org/me").value()));
    // Capturing starts before the exchange and ends after it, so the lines printed during routing
    // are all in between.
    testing::internal::CaptureStdout();
    // Returns the events of this one inbound text, which may hold more than one stanza, as the
    // displayed marker case does.
    Lines events = h.Exchange(c.inbound);
    Lines output = OutputLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(h.stream().Written(), c.written) << c.name;
    EXPECT_EQ(output, c.output) << c.name;
  }
}

TEST(ReceiversTest, HandlerRecordsShareTheirParts) {
  ClientHarness h;
  h.Exchange("<message type='chat' from='a@example.org/r'><body>hello</body></message>");
  auto records = h.Records();
  ASSERT_EQ(records.size(), 1u);
  // Compares the pointers, not the characters: with nothing to cut, CleanedBody must point to the
  // same string as Body instead of a copy.
  EXPECT_EQ(records[0].CleanedBody, records[0].Body) << "an uncut text is the same text";
}

// A room message's record keeps, of the children no field decodes, only
// what the client is set to keep; a direct message's keeps them all, and
// the claims about the sender are decoded either way.
TEST(ReceiversTest, RoomRecordsKeepTheUnknownChildrenTheyAreSetTo) {
  // Two delays that differ in namespace are included so that a filter going by the element name
  // alone would keep one too many.
  const std::string children =
      "<body>x</body><occupant-id xmlns='urn:xmpp:occupant-id:0' id='occ1'/><store xmlns='urn:xmpp:hints'/>"
      "<delay xmlns='urn:xmpp:delay' from='room@muc.example.org' stamp='2024-01-01T00:00:00Z'/>"
      "<delay xmlns='urn:other' stamp='x'/>";
  const std::string room = "<message type='groupchat' from='room@muc.example.org/n'>" + children + "</message>";
  const std::string direct = "<message type='chat' from='a@example.org/r'>" + children + "</message>";
  // In document order and without body, which has a field of its own. The occupant-id is listed
  // here even though its value is also decoded into Edits.
  const std::vector<std::string> all = {"{urn:xmpp:occupant-id:0}occupant-id", "{urn:xmpp:hints}store",
                                        "{urn:xmpp:delay}delay", "{urn:other}delay"};
  struct KeepCase {
    const char* name;
    RoomUnknown kept;
    std::string inbound;
    std::vector<std::string> unknown;
  };
  // The first row takes the setting from a default ClientOptions instead of naming a value, so it
  // also pins what the default means: changing the default to drop children breaks this case.
  const KeepCase cases[] = {
      {"room message, by default: every child", ClientOptions{}.roomUnknown, room, all},
      {"room message, the program's setting: the room's delay only", RoomUnknown::Delays, room,
       {"{urn:xmpp:delay}delay"}},
      {"direct message: every child, whatever the setting", RoomUnknown::Delays, direct, all},
  };
  for (const auto& c : cases) {
    ClientHarness h({}, c.kept);
    // Captured just to keep the groupchat line of the room samples out of the test output; the
    // text is thrown away.
    testing::internal::CaptureStdout();
    h.Exchange(c.inbound);
    testing::internal::GetCapturedStdout();
    const auto records = h.Records();
    ASSERT_EQ(records.size(), 1u) << c.name;
    std::vector<std::string> names;
    // Unknown may be null, in which case names stays empty and the comparison below still reports
    // the difference.
    if (records[0].Unknown) {
      for (const UnknownElement& e : *records[0].Unknown) names.push_back("{" + e.XMLName.Space + "}" + e.XMLName.Local);
    }
    EXPECT_EQ(names, c.unknown) << c.name;
    // Holds in the Delays case too, where the occupant-id element is not among the kept children:
    // decoding the sender's id must not depend on what is kept.
    ASSERT_TRUE(records[0].Edits) << c.name;
    EXPECT_EQ(records[0].Edits->OccupantId, "occ1") << c.name;
  }
}

// With no handler set, a matching child must not even be decoded. The samples hold a reply without
// its namespace and a receipt and a marker in each other's namespaces, which the drop test shows
// to be unreadable.
TEST(ReceiversTest, UnsetHandlersDropTheirMessagesUnread) {
  test::HandlerSet none{false, false, false, false, false};
  ClientHarness h(none);
  // Each of these would fail to decode if it were read.
  Lines events = h.Exchange(
      "<message type='chat' from='a@example.org/r'><body>x</body><reply id='r' to='b@c'/>"
      "<received xmlns='urn:xmpp:chat-markers:0'/><displayed xmlns='urn:xmpp:receipts'/></message>"
      "<message type='groupchat' from='room@muc.example.org/n'><body>x</body><reply id='r' to='b@c'/></message>");
  EXPECT_EQ(events, Lines{});
  // Empty output on the stream also means that no stream error was sent.
  EXPECT_EQ(h.stream().Written(), Lines{});
}

struct DropCase {
  const char* name;
  std::string inbound;
  // A failed decode stops its own receiver, not the others: a chat with a bad reply and a
  // composing child still reports state 2.
  Lines events;  // of the other receivers of the same stanza
  // Compared as a prefix, so the wording after it, such as the address parser's own reason, may
  // change without breaking the case.
  std::string line;  // how the line on standard output starts
};

// A stanza that cannot be read is dropped with one line naming its sender,
// and the session serves on: rooms replay such stanzas (history, occupant
// list) on every join.
TEST(ReceiversTest, UnreadableStanzasAreDroppedWithALine) {
  const std::string nick = "\xE1\x84\x80";  // U+1100: a server takes it, address preparation does not
  // The fallback end 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, so
  // it must be refused rather than wrapped. Line breaks in a sender's address are printed as the
  // two characters \n, so hostile text can't start a line of its own.
  const DropCase cases[] = {
      {"reply without namespace in a direct message, after the other receivers ran",
       "<message type='chat' from='a@example.org/r'><body>x</body><reply id='r1' to='b@c'/>"
       "<composing xmlns='http://jabber.org/protocol/chatstates'/></message>",
       {"state a@example.org/r 2"},
       "dropped message from \"a@example.org/r\": expected element \"reply\" in namespace \"urn:xmpp:reply:0\""},
      {"reply without namespace in a room message",
       "<message type='groupchat' from='room@muc.example.org/n'><body>x</body><reply id='r1' to='b@c'/></message>",
       {},
       "dropped message from \"room@muc.example.org/n\": expected element \"reply\""},
      {"room message whose fallback end is past the 64-bit range",
       "<message type='groupchat' from='room@muc.example.org/n'><body>x</body>"
       "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='0' end='9223372036854775808'/>"
       "</fallback></message>",
       {},
       "dropped message from \"room@muc.example.org/n\": fallback body attribute \"end\" is not an integer: "
       "\"9223372036854775808\""},
      {"fallback start not a number",
       "<message type='chat' from='a@example.org/r'><body>x</body><fallback xmlns='urn:xmpp:fallback:0'>"
       "<body start='x'/></fallback></message>",
       {},
       "dropped message from \"a@example.org/r\": fallback body attribute \"start\""},
      {"receipt in the markers namespace",
       "<message type='chat' from='a@example.org/r'><received xmlns='urn:xmpp:chat-markers:0' id='x'/></message>",
       {},
       "dropped message from \"a@example.org/r\": expected element \"received\""},
      {"marker in the receipts namespace",
       "<message type='groupchat' from='room@muc.example.org/n'><displayed xmlns='urn:xmpp:receipts'/></message>",
       {},
       "dropped message from \"room@muc.example.org/n\": expected element \"displayed\""},
      {"private message from a nickname that does not prepare",
       "<message type='chat' from='room@muc.example.org/" + nick + "'><body>psst</body></message>",
       {},
       "dropped message from \"room@muc.example.org/" + nick + "\": invalid 'from' attribute: "},
      {"room message from a nickname that does not prepare",
       "<message type='groupchat' from='room@muc.example.org/" + nick + "'><body>hi</body></message>",
       {},
       "dropped message from \"room@muc.example.org/" + nick + "\": invalid 'from' attribute: "},
      {"occupant list entry with a nickname that does not prepare",
       "<presence from='room@muc.example.org/" + nick +
           "'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='participant'/></x>"
           "</presence>",
       {},
       "dropped presence from \"room@muc.example.org/" + nick + "\": invalid 'from' attribute: "},
      {"presence whose from does not parse", "<presence type='unavailable' from='a@@b/&#10;c'/>", {},
       "dropped presence from \"a@@b/\\nc\": invalid 'from' attribute: "},
      {"an id with a line break is not a line of its own",
       "<message type='chat' from='a@example.org/r' id='x&#10;joined muc 9/9'><body>x</body><reply id='r1'/>"
       "</message>",
       {},
       "dropped message from \"a@example.org/r\": expected element \"reply\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    // Covers both exchanges, so a line printed for the good message would show up in the count as
    // well.
    testing::internal::CaptureStdout();
    Lines events = h.Exchange(c.inbound);
    // The same session takes the next message.
    Lines next = h.Exchange("<message type='chat' from='a@example.org/r' id='ok'><body>next</body></message>");
    Lines output = OutputLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(events, c.events);
    // The full record is compared, which shows that nothing of the dropped stanza carried over
    // into the next one.
    EXPECT_EQ(next, Lines{"dm a@example.org/r ok chat | body=\"next\"; parsed; cleaned=\"next\""});
    // One line in total: the good chat message prints none, and an id with a line break in it does
    // not split the report in two.
    ASSERT_EQ(output.size(), 1u) << testing::PrintToString(output);
    EXPECT_EQ(output[0].substr(0, c.line.size()), c.line);
    // Answering an unreadable stanza with a stream error would end the session, and it would
    // appear here.
    EXPECT_EQ(h.stream().Written(), Lines{}) << "no stream error";
  }
}

// Receipts for a burst of direct messages: every one is written, the
// session stays up, and no thread is started per message.
TEST(ReceiversTest, ABurstOfReceiptRequestsLosesNoReceipt) {
  ClientHarness h;
  // Large enough that starting a thread for each message or queueing receipts in a small fixed
  // space would show.
  constexpr int kMessages = 5000;
  std::string burst;
  // The ids run from m0 to m4999, so each receipt can be traced to the message it answers.
  for (int i = 0; i < kMessages; ++i) {
    burst += "<message type='chat' from='a@example.org/r' id='m" + std::to_string(i) +
             "'><body>x</body><request xmlns='urn:xmpp:receipts'/></message>";
  }
  h.Exchange(burst);
  const Lines written = h.stream().Written();
  // An exact count, so both a lost and a doubled receipt fail. It also makes the indexing below
  // valid.
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kMessages));
  // Samples positions 0, 2500 and 4999 to check that receipts leave in the order the messages came
  // in.
  for (int i : {0, kMessages / 2, kMessages - 1}) {
    // The search includes both quotes around the id: without the closing one, m0 could not be told
    // from an id that merely starts the same way, as m2500 could not from m25001. The stanza's own
    // id begins with "id-", so it can't match.
    EXPECT_NE(written[static_cast<std::size_t>(i)].find("id=\"m" + std::to_string(i) + "\""), std::string::npos)
        << written[static_cast<std::size_t>(i)];
  }
  // Each message must also have reached the handler, not just have been acknowledged.
  EXPECT_EQ(h.Records().size(), static_cast<std::size_t>(kMessages));
}

}  // namespace
}  // namespace sdk
