// A room conversation in the real window against the test bed's server and
// a scripted occupant "bob": his messages become rows, a mention and a
// private message notify, and what the window sends (a reply, a plain
// message, a read marker) reaches him as the room relays it.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <memory>

#include "support/client_window.h"
#include "support/room_test.h"
#include "timeline/message_model.h"

namespace {

using e2eclient::AttributeOf;
using e2eclient::ClientWindow;
using e2eclient::WaitForPeer;
using e2eclient::WaitUntil;
using zelltest::JsonField;

class RoomConversation : public e2eclient::RoomTest {
 protected:
  RoomConversation() : RoomTest("talk") {}

  void SetUp() override {
    RoomTest::SetUp();
    if (HasFatalFailure()) return;
    peer_ = Bob();
    ASSERT_NE(peer_, nullptr);
    OpenRoomWindow({});
  }

  void TearDown() override {
    RoomTest::TearDown();
    peer_.reset();
  }

  // Bob says `body` in the room; returns the stanza id the room gave it
  // (read from the copy the room sends back to him) once the window shows
  // the row.
  std::string BobSays(const std::string& body) {
    // Taken before the send, because the row may arrive while the echo is still being awaited.
    const std::size_t before = tab_->Messages.size();
    auto sent = peer_->SendMessage(room_, "groupchat", body);
    // ASSERT macros need a void function, so failures here are recorded with EXPECT and the
    // function runs on. Without an echo it returns an empty id, which callers that need the id
    // must check.
    EXPECT_TRUE(sent) << sent.error();
    auto echo = WaitForPeer(*peer_, [&](const std::string& line) {
      return JsonField(line, "event") == "message" && JsonField(line, "from") == room_ + "/bob" &&
             JsonField(line, "body") == body;
    });
    EXPECT_TRUE(echo) << echo.error();
    EXPECT_TRUE(WaitUntil([&] { return tab_->Messages.size() > before; })) << "no row for " << body;
    if (!echo) return {};
    const std::string xml = JsonField(*echo, "xml");
    // A stanza id identifies a message only together with the entity that assigned it, so it has
    // to be the room's.
    EXPECT_EQ(AttributeOf(xml, "stanza-id", "by"), room_) << xml;
    return AttributeOf(xml, "stanza-id", "id");
  }

  // The next message the room relays from our nickname to bob.
  std::expected<std::string, std::string> FromUs(const std::function<bool(const std::string& xml)>& match) {
    // The match gets the raw stanza, since replies and markers are told apart by child elements
    // and their namespaces.
    return WaitForPeer(*peer_, [&](const std::string& line) {
      return JsonField(line, "event") == "message" && JsonField(line, "from") == room_ + "/alice" &&
             match(JsonField(line, "xml"));
    });
  }

  // Types at the cursor without clearing the entry first, so it relies on the entry being empty,
  // as it is after a send.
  void Send(const QString& text) {
    QTest::keyClicks(&win_->Entry(), text);
    QTest::mouseClick(&win_->SendButton(), Qt::LeftButton);
  }

  std::unique_ptr<zelltest::Peer> peer_;
};

TEST_F(RoomConversation, MessagesBecomeRowsAndMentionsAndPrivateMessagesNotify) {
  const std::size_t notifiedBefore = Notifications().size();
  BobSays("hello **room**");
  ASSERT_EQ(tab_->Messages.size(), 1u);
  EXPECT_EQ(win_->Rows(*tab_), 1);
  EXPECT_EQ(tab_->Messages[0].Author, "bob");
  EXPECT_EQ(tab_->Messages[0].Content, "hello **room**");
  EXPECT_EQ(tab_->Messages[0].ReplyID, zell::kNotAReply);
  EXPECT_EQ(win_->List(*tab_).model()->index(0, 0).data(zell::MessageListModel::AuthorLineRole).toString(),
            QStringLiteral("bob"));

  BobSays("ping alice, are you there?");
  ASSERT_TRUE(WaitUntil([&] { return Notifications().size() > notifiedBefore; })) << "no notification";
  EXPECT_EQ(win_->Rows(*tab_), 2);

  // One-to-one from the occupant's room address: shown in the room's tab.
  auto sent = peer_->SendMessage(room_ + "/alice", "chat", "psst, only you");
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_TRUE(WaitUntil([&] { return tab_->Messages.size() == 3 && Notifications().size() == notifiedBefore + 2; }))
      << tab_->Messages.size() << " rows, " << Notifications().size() - notifiedBefore << " notifications";
  EXPECT_EQ(win_->Rows(*tab_), 3);
  EXPECT_EQ(tab_->Messages[2].Author, "bob");
  EXPECT_EQ(tab_->Messages[2].Content, "psst, only you");

  const auto calls = Notifications();
  struct Expected {
    std::string summary, body;
  };
  const Expected expected[] = {{"Mentioned in " + room_, "ping alice, are you there?"},
                               {room_ + " says", "psst, only you"}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].summary);
    const auto& call = calls[notifiedBefore + i];
    EXPECT_EQ(call.appName, QStringLiteral("zell"));
    EXPECT_EQ(call.summary.toStdString(), expected[i].summary);
    EXPECT_EQ(call.body.toStdString(), expected[i].body);
  }
}

TEST_F(RoomConversation, ReplyAndPlainMessageFromTheWindowReachTheRoom) {
  // Two lines, so that the quote prefix is checked on each line and not just at the start.
  const std::string answered = "what time is it?\nsecond line";
  const std::string stanzaId = BobSays(answered);
  ASSERT_FALSE(stanzaId.empty());
  const int row = static_cast<int>(tab_->Messages.size()) - 1;
  win_->ClickRow(*tab_, row);
  ASSERT_EQ(win_->State().selectedId, row);
  win_->Action("bia")->trigger();
  ASSERT_TRUE(win_->State().replying);

  Send(QStringLiteral("noon"));
  auto reply = FromUs([](const std::string& xml) { return xml.find("urn:xmpp:reply:0") != std::string::npos; });
  ASSERT_TRUE(reply) << reply.error();
  const std::string xml = JsonField(*reply, "xml");
  const std::string fallback = "bob | TODO ago\n> what time is it?\n> second line\n";
  EXPECT_EQ(JsonField(*reply, "type"), "groupchat");
  EXPECT_EQ(JsonField(*reply, "body"), fallback + "noon");
  EXPECT_EQ(AttributeOf(xml, "reply", "id"), stanzaId) << xml;
  EXPECT_EQ(AttributeOf(xml, "reply", "to"), room_ + "/bob") << xml;
  const std::size_t fallbackAt = xml.find("<fallback");
  ASSERT_NE(fallbackAt, std::string::npos) << xml;
  EXPECT_EQ(AttributeOf(xml, "fallback", "for"), "urn:xmpp:reply:0") << xml;
  // Searching from the fallback element on finds the body inside it, not the message's own body,
  // which has no start or end.
  EXPECT_EQ(AttributeOf(xml.substr(fallbackAt), "body", "start"), "0") << xml;
  // The quoted lines are 15 + 19 + 14 = 48 characters with their line breaks, so the range runs
  // from 0 to 47 and "noon" begins at 48.
  EXPECT_EQ(AttributeOf(xml.substr(fallbackAt), "body", "end"), std::to_string(fallback.size() - 1)) << xml;
  EXPECT_TRUE(win_->Entry().toPlainText().isEmpty());

  // The same action switches reply mode off again; sending the reply did not, and without this
  // step the next message would still be sent as a reply.
  win_->Action("bia")->trigger();
  ASSERT_FALSE(win_->State().replying);
  Send(QStringLiteral("plain words"));
  auto plain = FromUs([](const std::string& sent) { return sent.find("plain words") != std::string::npos; });
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(JsonField(*plain, "type"), "groupchat");
  EXPECT_EQ(JsonField(*plain, "body"), "plain words");
  EXPECT_EQ(JsonField(*plain, "xml").find("urn:xmpp:reply:0"), std::string::npos);
}

// An occupant's private message is answered through the room at the
// occupant's address there: the room passes it on to bob alone, and the
// window shows the answer at once (the room sends no copy back).
TEST_F(RoomConversation, AnswerToAPrivateMessageReachesItsSender) {
  auto sent = peer_->SendMessage(room_ + "/alice", "chat", "psst");
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_TRUE(WaitUntil([&] { return tab_->Messages.size() == 1; })) << tab_->Messages.size() << " rows";
  win_->ClickRow(*tab_, 0);
  ASSERT_EQ(win_->State().selectedId, 0);
  win_->Action("bia")->trigger();
  ASSERT_TRUE(win_->State().replying);

  Send(QStringLiteral("back to you"));
  auto answer = FromUs([](const std::string& xml) { return xml.find("back to you") != std::string::npos; });
  ASSERT_TRUE(answer) << answer.error();
  const std::string xml = JsonField(*answer, "xml");
  EXPECT_EQ(JsonField(*answer, "type"), "chat");
  EXPECT_EQ(JsonField(*answer, "body"), room_ + " | TODO ago\n> psst\nback to you");
  EXPECT_EQ(AttributeOf(xml, "reply", "to"), room_ + "/bob") << xml;
  ASSERT_TRUE(WaitUntil([&] { return tab_->Messages.size() == 2; })) << tab_->Messages.size() << " rows";
  EXPECT_EQ(tab_->Messages[1].Author, "You");
  EXPECT_EQ(tab_->Messages[1].Content, "back to you");
  // No error came back to show as a row.
  QTest::qWait(200);
  EXPECT_EQ(tab_->Messages.size(), 2u);
}

// Only what others say now notifies: not the history the room sends on
// join, though it mentions alice, nor the room's copy of alice's own words
// with her name in them; bob's mention afterwards does.
TEST_F(RoomConversation, HistoryAndOwnWordsDoNotNotify) {
  tab_.reset();
  win_.reset();  // alice leaves the room
  const std::string old = "alice, this was before you came";
  ASSERT_TRUE(peer_->SendMessage(room_, "groupchat", old));
  ASSERT_TRUE(WaitForPeer(*peer_, [&](const std::string& l) { return JsonField(l, "body") == old; }));
  auto win = ClientWindow::Open({.rooms = {room_}});
  ASSERT_TRUE(win) << win.error();
  win_ = std::move(*win);
  ASSERT_TRUE(WaitUntil([&] { return win_->Joined(room_); }));
  tab_ = win_->Tab(room_);
  ASSERT_NE(tab_, nullptr);
  ASSERT_TRUE(win_->SelectTab(room_));
  const std::size_t before = Notifications().size();
  auto shows = [&](const std::string& author, const std::string& text) {
    return WaitUntil([&] {
      return std::any_of(tab_->Messages.begin(), tab_->Messages.end(),
                         [&](const zell::Message& m) { return m.Author == author && m.Content == text; });
    });
  };
  ASSERT_TRUE(shows("bob", old)) << "no history row";
  Send(QStringLiteral("alice is back"));
  ASSERT_TRUE(shows("alice", "alice is back")) << "no echo row";
  BobSays("welcome back, alice");
  ASSERT_TRUE(WaitUntil([&] { return Notifications().size() > before; })) << "no notification";
  QTest::qWait(300);  // anything notified before it has arrived by now
  const auto calls = Notifications();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().summary.toStdString(), "Mentioned in " + room_);
  EXPECT_EQ(calls.back().body.toStdString(), "welcome back, alice");
}

TEST_F(RoomConversation, MarkSelectedAsReadSendsTheRoomsStanzaId) {
  // An earlier message gives the room two different ids, so a marker naming the wrong row's
  // message would fail the last check.
  BobSays("first");
  const std::string stanzaId = BobSays("read me");
  ASSERT_FALSE(stanzaId.empty());
  win_->ClickRow(*tab_, 1);
  ASSERT_EQ(win_->State().selectedId, 1);
  win_->Action("bit")->trigger();
  auto marker = FromUs([](const std::string& xml) { return xml.find("urn:xmpp:chat-markers:0") != std::string::npos; });
  ASSERT_TRUE(marker) << marker.error();
  const std::string xml = JsonField(*marker, "xml");
  // Relayed by the room to its occupants: it went to the room's bare
  // address as a room message.
  EXPECT_EQ(JsonField(*marker, "type"), "groupchat");
  EXPECT_EQ(AttributeOf(xml, "displayed", "id"), stanzaId) << xml;
}

}  // namespace
