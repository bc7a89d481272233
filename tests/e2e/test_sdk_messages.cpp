// Messages between our client and a real peer through the test bed's
// server: automatic receipts, replies and markers in rooms, chat states,
// receipts and markers reaching their handlers, and stanzas that do not
// decode dropped with a line while the session and the room stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/client_access.h"
#include "support/connected_client.h"
#include "support/output_capture.h"
#include "support/bed.h"
#include "support/output_capture.h"

namespace {

using namespace std::chrono_literals;
using zelltest::Bed;

// A connected client for user1 whose handlers record what they get.
class Chat {
 public:
  // Each handler turns its event into one text line that starts with the kind of event, and Record
  // stores it for the tests to search. The constructor waits for the session and the rooms but
  // cannot report a failure, as gtest's ASSERT macros do not work in constructors, so tests check
  // Ready themselves.
  explicit Chat(std::vector<std::string> rooms = {})
      : client_(zelltest::BedLogin("user1", "alice", rooms),
                {.dm = [this](sdk::XmppClient&, const sdk::XMPPChatMessage& m) { Record("dm " + m.From.String(), m); },
                 .group =
                     [this](sdk::XmppClient&, std::shared_ptr<xmpp::MucChannel> channel,
                            const sdk::XMPPChatMessage& m) {
                       // A null channel means the room is not in the client's channel map; the
                       // suffix lets a test tell the two cases apart.
                       Record("group " + m.From.String() + (channel ? " joined" : " unknown room"), m);
                     },
                 .chatState =
                     [this](sdk::XmppClient&, const xmpp::Jid& from, sdk::ChatState state) {
                       // The state is written as its number, so expected lines hold a digit and
                       // not a name.
                       Record("state " + from.String() + " " + std::to_string(state));
                     },
                 .received =
                     [this](sdk::XmppClient&, const xmpp::Jid& from, const std::string& id) {
                       Record("received " + from.String() + " " + id);
                     },
                 .displayed =
                     [this](sdk::XmppClient&, const xmpp::Jid& from, const std::string& id) {
                       Record("displayed " + from.String() + " " + id);
                     }}) {
    if (!client_.Made()) return;
    client_.Start();
    zelltest::ConnectedClient::WaitUntil([&] { return Ready(rooms); });
  }

  // Joined means that the client's own channel map has the room. With an empty list the session
  // alone decides.
  bool Ready(const std::vector<std::string>& rooms) const {
    if (!client_.HasSession()) return false;
    for (const auto& room : rooms) {
      if (!sdk::internal::ClientAccess::mucChannels(client_.Client()).Get(room)) return false;
    }
    return true;
  }
  sdk::XmppClient& Client() { return client_.Client(); }
  std::string Address() { return client_.Address(); }

  // Waits for an event line starting with `prefix`; returns its record too.
  std::optional<std::pair<std::string, sdk::XMPPChatMessage>> WaitFor(const std::string& prefix,
                                                                      std::chrono::milliseconds timeout = 10s) {
    // The search starts from the first event on every wake-up, so an event that came before the
    // call is found too, and a second call with the same prefix returns the same event again. The
    // record is copied under the lock, so the caller can read it while handlers go on adding.
    std::unique_lock lock(mu_);
    std::optional<std::pair<std::string, sdk::XMPPChatMessage>> found;
    // The result of the wait is not needed: on a timeout `found` stays empty and says the same.
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_) {
        if (e.first.starts_with(prefix)) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.first);
    return out;
  }
  std::optional<xmpp::Result<void>> WaitForEnd() { return client_.Wait(15s); }
  // The session is up and still served.
  bool Serving() const {
    // The session pointer is loaded once and kept, so the one tested for null is the one asked
    // whether it is closed, even if the client swaps it in between.
    auto session = client_.HasSession() ? client_.Client().Session.load() : nullptr;
    return session && !session->Closed();
  }
  // Waits for a message handed on whose shown text is `text`.
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      return std::any_of(events_.begin(), events_.end(), [&](const auto& e) {
        // CleanedBody may be unset, as for a message without a body, so it is tested before it is
        // read.
        return e.second.CleanedBody && *e.second.CleanedBody == text;
      });
    });
  }

 private:
  // Events that carry no message, such as states and receipts, are stored with a default one,
  // which keeps all kinds in one list in order of arrival.
  void Record(std::string line, const sdk::XMPPChatMessage& m = {}) {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::move(line), m);
    cv_.notify_all();
  }

  std::mutex mu_;  // guards events_; handlers write on the connection thread
  std::condition_variable cv_;
  std::vector<std::pair<std::string, sdk::XMPPChatMessage>> events_;
  // Last, so the connection thread has ended before the events go.
  zelltest::ConnectedClient client_;
};

class MessagesTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so tests may use bed_ and peer_ without
  // checking them. The bed is shared and not owned by the fixture; the peer is new for each test.
  void SetUp() override {
    auto bed = zelltest::Shared();
    ASSERT_TRUE(bed.has_value()) << bed.error();
    bed_ = *bed;
    auto peer = zelltest::Peer::Start(*bed_, {.user = "user2"});
    ASSERT_TRUE(peer.has_value()) << peer.error();
    peer_ = std::move(*peer);
  }
  // A room of its own for each test, joined by us as alice and the peer as bob.
  std::string JoinRoom(Chat*& chat, std::unique_ptr<Chat>& holder, const std::string& name) {
    // `holder` owns the client and `chat` merely points into it, so the caller must keep `holder`
    // for as long as it uses `chat`. Our client enters first, so what bob says later reaches it
    // live and not as history. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    const std::string room = Bed::Room(name);
    holder = std::make_unique<Chat>(std::vector<std::string>{room});
    chat = holder.get();
    EXPECT_TRUE(chat->Ready({room})) << "we did not join " << room;
    auto joined = peer_->Join(room, "bob");
    EXPECT_TRUE(joined.has_value()) << joined.error();
    return room;
  }
  std::string PeerXml(std::string_view event, std::string_view text) {
    // If no event comes, the failure is recorded and an empty string returned, so a caller's
    // search for some text fails too and nothing is dereferenced. A check that a text is absent
    // would pass on it, so it needs a positive check beside it.
    auto line = peer_->WaitForEvent(event, text);
    EXPECT_TRUE(line.has_value()) << line.error();
    return line ? zelltest::JsonField(*line, "xml") : std::string();
  }

  zelltest::Bed* bed_ = nullptr;
  std::unique_ptr<zelltest::Peer> peer_;
};

TEST_F(MessagesTest, DirectMessageWithRequestIsAcknowledgedWithItsId) {
  Chat chat;
  ASSERT_TRUE(chat.Ready({}));
  // The message has both an id and a different origin-id, so the receipt shows which of the two
  // the client refers to: it must name dm-e2e-1 and not mention origin-1.
  ASSERT_TRUE(peer_->SendRaw("<message type='chat' to='" + chat.Address() +
                             "' id='dm-e2e-1'><body>hi</body><request xmlns='urn:xmpp:receipts'/>"
                             "<origin-id xmlns='urn:xmpp:sid:0' id='origin-1'/></message>"));
  auto got = chat.WaitFor("dm ");
  ASSERT_TRUE(got.has_value()) << testing::PrintToString(chat.Lines());
  EXPECT_EQ(got->first, "dm " + peer_->Jid());
  EXPECT_EQ(*got->second.CleanedBody, "hi");

  std::string receipt = PeerXml("message", "urn:xmpp:receipts");
  EXPECT_NE(receipt.find("<received"), std::string::npos) << receipt;
  EXPECT_NE(receipt.find("id=\"dm-e2e-1\""), std::string::npos) << receipt;
  EXPECT_EQ(receipt.find("origin-1"), std::string::npos) << receipt;
}

TEST_F(MessagesTest, RoomMessagesGetNoReceiptAndCarryTheRoomsStanzaId) {
  Chat* chat = nullptr;
  std::unique_ptr<Chat> holder;
  const std::string room = JoinRoom(chat, holder, "msg-receipt");
  // The request asks for a receipt just as in the direct message test; the type groupchat is what
  // must keep the client from answering.
  ASSERT_TRUE(peer_->SendRaw("<message type='groupchat' to='" + room +
                             "' id='g-e2e-1'><body>room hello</body><request xmlns='urn:xmpp:receipts'/></message>"));
  auto got = chat->WaitFor("group " + room + "/bob");
  ASSERT_TRUE(got.has_value()) << testing::PrintToString(chat->Lines());
  EXPECT_EQ(got->first, "group " + room + "/bob joined");
  const auto& m = got->second;
  ASSERT_NE(m.StanzaID, nullptr);
  // The id has to be the one given by the room, so its `By` must be the room's bare address and
  // not that of an occupant.
  EXPECT_EQ(m.StanzaID->By.String(), room);
  EXPECT_FALSE(m.StanzaID->ID.empty());

  // Anything we sent to the room would come back to the peer before its pong.
  std::this_thread::sleep_for(500ms);
  // The pause gives our client time to send a receipt by mistake; the ping then makes sure that
  // such a receipt would already be among the peer's events when they are searched.
  ASSERT_TRUE(peer_->Ping());
  for (const auto& line : peer_->Events()) {
    EXPECT_EQ(zelltest::JsonField(line, "xml").find("<received"), std::string::npos) << line;
  }
}

TEST_F(MessagesTest, ReplyAndMarkerInARoomReferToTheRoomsStanzaId) {
  Chat* chat = nullptr;
  std::unique_ptr<Chat> holder;
  const std::string room = JoinRoom(chat, holder, "msg-reply");
  ASSERT_TRUE(peer_->SendMessage(room, "groupchat", "what time?"));
  auto got = chat->WaitFor("group " + room + "/bob");
  ASSERT_TRUE(got.has_value());
  // Copied, as both the reply and the marker below are built from this one message.
  const auto original = got->second;
  ASSERT_NE(original.StanzaID, nullptr);
  const std::string sid = original.StanzaID->ID;

  // The reply must name the id that the room gave the message, since that is the id all occupants
  // share, and must address the author as room/bob while the stanza itself goes to the whole room.
  ASSERT_TRUE(chat->Client().ReplyToEvent(original, "three"));
  std::string reply = PeerXml("message", "urn:xmpp:reply:0");
  EXPECT_NE(reply.find("id=\"" + sid + "\""), std::string::npos) << reply;
  EXPECT_NE(reply.find("to=\"" + room + "/bob\""), std::string::npos) << reply;
  // The peer reports the stanza as XML, so the ">" that marks the quoted line appears as &gt;. The
  // new text follows the quote on a line of its own.
  EXPECT_NE(reply.find("bob | TODO ago\n&gt; what time?\nthree"), std::string::npos) << reply;
  EXPECT_NE(reply.find("type=\"groupchat\""), std::string::npos) << reply;

  ASSERT_TRUE(chat->Client().MarkAsRead(original));
  std::string marker = PeerXml("message", "urn:xmpp:chat-markers:0");
  EXPECT_NE(marker.find("<displayed"), std::string::npos) << marker;
  EXPECT_NE(marker.find("id=\"" + sid + "\""), std::string::npos) << marker;
  // The room puts our occupant address in place of our own JID, hence /alice in the marker that
  // reaches the peer.
  EXPECT_NE(marker.find("from=\"" + room + "/alice\""), std::string::npos) << marker;
}

TEST_F(MessagesTest, ChatStatesReceiptsAndMarkersReachTheirHandlers) {
  Chat chat;
  ASSERT_TRUE(chat.Ready({}));
  const std::string to = chat.Address();
  ASSERT_TRUE(peer_->SendRaw("<message type='chat' to='" + to +
                             "'><composing xmlns='http://jabber.org/protocol/chatstates'/></message>"));
  ASSERT_TRUE(peer_->SendRaw("<message type='chat' to='" + to +
                             "'><received xmlns='urn:xmpp:receipts' id='ours-1'/></message>"));
  ASSERT_TRUE(peer_->SendRaw("<message type='chat' to='" + to +
                             "'><displayed xmlns='urn:xmpp:chat-markers:0' id='ours-2'/></message>"));
  // The three stanzas travel on one stream and are delivered in order, so once the last has
  // arrived the first two must have been recorded. The comparison below then checks the order and
  // that nothing was recorded twice.
  ASSERT_TRUE(chat.WaitFor("displayed "));
  const std::vector<std::string> expected = {
      "state " + peer_->Jid() + " 2",
      "received " + peer_->Jid() + " ours-1",
      "displayed " + peer_->Jid() + " ours-2",
  };
  EXPECT_EQ(chat.Lines(), expected);
}

TEST_F(MessagesTest, MalformedExtensionIsDroppedWithALineAndServingGoesOn) {
  zelltest::OutputCapture out;
  Chat chat;
  ASSERT_TRUE(chat.Ready({}));
  // The reply element declares no namespace of its own. The whole message is expected to be
  // dropped because of it, its valid body included, so "x" must not reach the handler.
  ASSERT_TRUE(peer_->SendRaw("<message type='chat' to='" + chat.Address() +
                             "'><body>x</body><reply id='r1' to='someone@example.test'/></message>"));
  ASSERT_TRUE(peer_->SendRaw("<message type='chat' to='" + chat.Address() + "'><body>next</body></message>"));
  auto got = chat.WaitFor("dm ");
  ASSERT_TRUE(got.has_value()) << testing::PrintToString(chat.Lines());
  EXPECT_EQ(*got->second.CleanedBody, "next");
  // Exactly one line: the message that was dropped left no event behind.
  EXPECT_EQ(chat.Lines(), std::vector<std::string>{"dm " + peer_->Jid()});
  // The prefix ends before the reason, so the wording of the decoding error is free to change. The
  // wait allows for the line to be printed a little later than the next message is handled.
  auto line = out.WaitForStdoutLine("dropped message from \"" + peer_->Jid() + "\": ", 5s);
  EXPECT_TRUE(line.has_value()) << line.error();
  EXPECT_TRUE(chat.Serving()) << "the session ended";
}

// A burst through the real server: thousands of receipt requests and IQ
// requests keep the session, and every receipt reaches the sender.
TEST_F(MessagesTest, ABurstOfRequestsKeepsTheSessionAndLosesNoReceipt) {
  Chat chat;
  ASSERT_TRUE(chat.Ready({}));
  const std::string to = chat.Address();
  // 5,000 rounds of one IQ and one message make 10,000 stanzas, each of which asks the client for
  // an answer.
  constexpr int kEach = 5000;
  std::string burst;
  for (int i = 0; i < kEach; ++i) {
    const std::string n = std::to_string(i);
    burst += "<iq type='get' to='" + to + "' id='burst-q" + n + "'><query xmlns='jabber:iq:version'/></iq>";
    burst += "<message type='chat' to='" + to + "' id='burst-m" + n +
             "'><body>x</body><request xmlns='urn:xmpp:receipts'/></message>";
  }
  // Sent as one string, so the requests pile up at the client faster than it would see them from
  // separate sends.
  ASSERT_TRUE(peer_->SendRaw(burst));
  auto receipts = [&] {
    std::size_t n = 0;
    // The comparison yields 0 or 1, so the sum is the number of events that mention the receipts
    // namespace.
    for (const auto& line : peer_->Events()) n += line.find("urn:xmpp:receipts") != std::string::npos;
    return n;
  };
  // The wait accepts 5,000 or more, and the exact comparison after it catches a receipt that was
  // sent twice.
  EXPECT_TRUE(zelltest::ConnectedClient::WaitUntil([&] { return receipts() >= kEach; }, 60s))
      << receipts() << " receipts";
  EXPECT_EQ(receipts(), static_cast<std::size_t>(kEach));
  // The messages alone leave event lines, one each; the IQ requests are answered without reaching
  // a handler of this class.
  EXPECT_EQ(chat.Lines().size(), static_cast<std::size_t>(kEach));
  EXPECT_TRUE(chat.Serving()) << "the session ended";
}

// A room whose occupant list holds a nickname that address preparation
// refuses (the server takes it) and whose history holds a message that
// does not decode: joining it keeps the session, also when joining again,
// as a reconnect does.
TEST_F(MessagesTest, PoisonInARoomsOccupantsAndHistoryKeepsUsJoined) {
  const std::string room = Bed::Room("msg-poison");
  const std::string oddNick = "\xE1\x84\x80";  // U+1100
  // The peer belongs to the fixture and stays in the room for the whole test, so both joins below
  // meet its nickname in the occupant list.
  ASSERT_TRUE(peer_->Join(room, oddNick));
  auto sender = zelltest::Peer::Start(*bed_, {.user = "user3"});
  ASSERT_TRUE(sender.has_value()) << sender.error();
  ASSERT_TRUE((*sender)->Join(room, "carol"));
  // The end offset is 2^63, one more than the largest signed 64-bit number, so it cannot be read
  // into one.
  ASSERT_TRUE((*sender)->SendRaw("<message type='groupchat' to='" + room +
                                 "'><body>poison</body><fallback xmlns='urn:xmpp:fallback:0' "
                                 "for='urn:xmpp:reply:0'><body start='0' end='9223372036854775808'/></fallback>"
                                 "</message>"));
  ASSERT_TRUE((*sender)->SendRaw("<message type='groupchat' to='" + room +
                                 "'><body>poison</body><reply id='r1' to='" + room + "/bob'/></message>"));
  // The pong comes after the server has read both bad messages, so they are sent before the client
  // first joins.
  ASSERT_TRUE((*sender)->Ping());

  // Each pass makes a new capture and a new client, so the counts below belong to one join. The
  // capture is declared first and so outlives the client, whose output is covered to the end.
  for (int join = 1; join <= 2; ++join) {
    SCOPED_TRACE("join " + std::to_string(join));
    zelltest::OutputCapture out;
    Chat chat({room});
    ASSERT_TRUE(chat.Ready({room})) << "not joined";
    const std::string text = "live " + std::to_string(join);
    ASSERT_TRUE((*sender)->SendMessage(room, "groupchat", text));
    ASSERT_TRUE(chat.WaitForText(text)) << testing::PrintToString(chat.Lines());
    // The history's good message (the live one of the first join) and the
    // live one were handed on; nothing else was. History may arrive before
    // the join is entered in the channel map, so the room may be unknown.
    const std::vector<std::string> got = chat.Lines();
    // The first join gets just "live 1"; the second gets "live 1" from the history and then "live
    // 2". The number of events therefore equals the number of the join.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(join)) << testing::PrintToString(got);
    // The prefix stops before "joined" or "unknown room", as either may follow for a message from
    // the history.
    for (const auto& l : got) EXPECT_TRUE(l.starts_with("group " + room + "/carol ")) << l;
    EXPECT_TRUE(chat.Serving()) << "the session ended";
    const std::vector<std::string> lines = out.StdoutLines();
    auto count = [&](const std::string& prefix) {
      return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    };
    // Each join receives the occupant list once, which gives one dropped presence, and the history
    // with both bad messages, which gives two dropped messages.
    EXPECT_EQ(count("dropped presence from \"" + room + "/" + oddNick + "\": "), 1) << testing::PrintToString(lines);
    EXPECT_EQ(count("dropped message from \"" + room + "/carol\": "), 2) << testing::PrintToString(lines);
  }
}

}  // namespace
