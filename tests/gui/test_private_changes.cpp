// Private messages through the inbound handlers: bob's, an occupant's, in
// the room's tab, and a contact's in a one-to-one tab. A correction, a
// reaction or a retraction from its sender changes its row and is neither
// a row nor a notification of its own; one from anybody else changes
// nothing (a correction is then a private message of its own). A displayed
// marker for a private row goes where an answer to it goes.
#include <QApplication>
#include <QtTest>

#include "app/app_state.h"
#include "app/handlers.h"
#include "app/notifier.h"
#include "app/tabs.h"
#include "app/ui_queue.h"
#include "conversation/received_stanza.h"
#include "support/addresses.h"
#include "support/handler_run.h"

namespace {

using zelltest::J;

constexpr const char* kRoom = "lobby@conference.example.test";
constexpr const char* kContact = "friend@example.test";

class CountingNotifier : public zell::Notifier {
 public:
  void Post(const zell::Notification&) override { ++posted; }
  int posted = 0;
};

sdk::XMPPChatMessage Private(const std::string& from, const char* id, const char* body = nullptr) {
  sdk::XMPPChatMessage m;
  m.From = J(from.c_str());
  m.To = J("me@example.test/zell");
  m.Type = "chat";
  m.ID = id;
  if (body != nullptr) m.Body = sdk::MakeShared<std::string>(body);
  m.ParseReply();
  return m;
}

sdk::XMPPChatMessage With(sdk::XMPPChatMessage m, sdk::MessageEdits edits) {
  m.Edits = sdk::MakeShared<sdk::MessageEdits>(std::move(edits));
  return m;
}

sdk::MessageEdits Replace(const char* id) {
  sdk::MessageEdits e;
  e.ReplaceId = id;
  return e;
}

sdk::MessageEdits React(const char* id, std::vector<std::string> set) {
  sdk::MessageEdits e;
  e.ReactionsTo = id;
  e.Reactions = std::move(set);
  return e;
}

sdk::MessageEdits Retract(const char* id) {
  sdk::MessageEdits e;
  e.Retract = sdk::RetractBy::Author;
  e.RetractId = id;
  return e;
}

std::string Chips(const zell::Message& m) {
  std::string out;
  if (!m.More.Get().Reactions) return out;
  for (const auto& c : m.More.Get().Reactions->Chips()) out += c.emoji + std::to_string(c.count) + "(" + c.who + ")";
  return out;
}

}  // namespace

class PrivateChangesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init();
  void cleanup();
  void changesComeOnlyFromTheSender();
  void contactChangesFromAnyDevice();
  void markersGoWhereAnswersGo_data();
  void markersGoWhereAnswersGo();

 private:
  std::deque<zell::Message> Rows(const char* tab);
  // A private message with a body comes through the direct-message handler,
  // one without through the handler of bodyless changes.
  void Deliver(const sdk::XMPPChatMessage& msg);

  std::shared_ptr<CountingNotifier> notifier_;
  std::unique_ptr<zelltest::HandlerRun> run_;
};

void PrivateChangesTest::init() {
  notifier_ = std::make_shared<CountingNotifier>();
  run_ = std::make_unique<zelltest::HandlerRun>(notifier_);
  zell::addChatTab(*run_->state, true, J(kRoom), "alice");
  zell::addChatTab(*run_->state, false, J(kContact), "alice");
}

void PrivateChangesTest::cleanup() {
  QCoreApplication::processEvents();
  run_.reset();
}

std::deque<zell::Message> PrivateChangesTest::Rows(const char* tab) { return run_->Rows(tab); }

void PrivateChangesTest::Deliver(const sdk::XMPPChatMessage& msg) {
  if (msg.Body) {
    run_->handlers.dm(*run_->client, msg);
  } else {
    run_->handlers.roomRetraction(*run_->client, msg);
  }
}

void PrivateChangesTest::changesComeOnlyFromTheSender() {
  const std::string bob = std::string(kRoom) + "/bob", mallory = std::string(kRoom) + "/mallory";
  Deliver(Private(bob, "p1", "helo"));
  QCOMPARE(notifier_->posted, 1);

  // His correction, and a correction of it, change his row.
  Deliver(With(Private(bob, "p2", "hello"), Replace("p1")));
  Deliver(With(Private(bob, "p3", "hello!"), Replace("p2")));
  auto rows = Rows(kRoom);
  QCOMPARE(rows.size(), std::size_t(1));
  QCOMPARE(rows[0].Content, std::string("hello!"));
  QVERIFY(rows[0].More.Get().Edited.isValid());
  QCOMPARE(rows[0].Author, std::string("bob"));

  // Mallory's correction of his row is her own message; her reaction and
  // retraction of it are refused, each with one line.
  Deliver(With(Private(mallory, "m1", "bob lies"), Replace("p1")));
  QTest::ignoreMessage(QtWarningMsg,
                       "Refused reactions from lobby@conference.example.test/mallory: not who may make it");
  Deliver(With(Private(mallory, "m2"), React("p1", {"💩"})));
  QTest::ignoreMessage(QtWarningMsg,
                       "Refused retraction from lobby@conference.example.test/mallory: not who may make it");
  Deliver(With(Private(mallory, "m3"), Retract("p1")));
  // A room message names no private row.
  auto roomReaction = With(Private(mallory, "m4"), React("p1", {"🙈"}));
  roomReaction.Type = "groupchat";
  Deliver(roomReaction);
  rows = Rows(kRoom);
  QCOMPARE(rows.size(), std::size_t(2));
  QCOMPARE(rows[0].Content, std::string("hello!"));
  QVERIFY(!rows[0].More.Get().Reactions && !rows[0].Retracted);
  QCOMPARE(rows[1].Author, std::string("mallory"));
  QCOMPARE(rows[1].Content, std::string("bob lies"));
  QVERIFY(!rows[1].More.Get().Edited.isValid());
  QCOMPARE(notifier_->posted, 2);  // his message and hers; not his corrections

  // His reactions are chips, his next set replacing the first; his
  // retraction hides the row. None is a row.
  Deliver(With(Private(bob, "p4"), React("p1", {"👍", "🎉"})));
  Deliver(With(Private(bob, "p5"), React("p1", {"👍"})));
  rows = Rows(kRoom);
  QCOMPARE(Chips(rows[0]), std::string("👍1(bob)"));
  Deliver(With(Private(bob, "p6", "/me retracted a previous message"), Retract("p1")));
  rows = Rows(kRoom);
  QCOMPARE(rows.size(), std::size_t(2));
  QVERIFY(rows[0].Retracted);
  QCOMPARE(rows[0].Content, std::string("message retracted"));
  QCOMPARE(notifier_->posted, 2);
}

void PrivateChangesTest::contactChangesFromAnyDevice() {
  Deliver(Private(std::string(kContact) + "/phone", "c1", "see you at 5"));
  Deliver(With(Private(std::string(kContact) + "/laptop", "c2", "see you at 6"), Replace("c1")));
  Deliver(With(Private(std::string(kContact) + "/laptop", "c3"), React("c1", {"⏰"})));
  const auto rows = Rows(kContact);
  QCOMPARE(rows.size(), std::size_t(1));
  QCOMPARE(rows[0].Content, std::string("see you at 6"));
  QVERIFY(rows[0].More.Get().Edited.isValid());
  QCOMPARE(Chips(rows[0]), std::string("⏰1(friend@example.test)"));
  QCOMPARE(notifier_->posted, 1);
}

// The marker for an occupant's private message goes to the occupant in the
// room, as the answer does; a room message's to the room, a contact's to
// the contact's bare address.
void PrivateChangesTest::markersGoWhereAnswersGo_data() {
  QTest::addColumn<QString>("tab");
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("type");
  QTest::addColumn<QString>("marker");
  auto to = [](const char* address, const char* type, const char* id) {
    return QString::fromStdString(std::string("<message to=\"") + address + "\" type=\"" + type +
                                  "\"><displayed xmlns=\"urn:xmpp:chat-markers:0\" id=\"" + id + "\"/>");
  };
  QTest::newRow("occupant's private message")
      << kRoom << "lobby@conference.example.test/bob"
      << "chat" << to("lobby@conference.example.test/bob", "chat", "w1");
  QTest::newRow("room message") << kRoom << "lobby@conference.example.test/bob"
                                << "groupchat" << to(kRoom, "groupchat", "S1");
  QTest::newRow("contact's message") << kContact << "friend@example.test/phone"
                                     << "chat" << to(kContact, "chat", "w1");
}

void PrivateChangesTest::markersGoWhereAnswersGo() {
  QFETCH(QString, tab);
  QFETCH(QString, from);
  QFETCH(QString, type);
  QFETCH(QString, marker);
  auto msg = Private(from.toStdString(), "w1", "read me");
  msg.Type = type.toStdString();
  if (type == QStringLiteral("groupchat")) {
    msg.StanzaID = sdk::MakeShared<sdk::StanzaID>(sdk::StanzaID{{}, "S1", J(kRoom)});
    run_->handlers.groupMessage(*run_->client, nullptr, msg);
  } else {
    Deliver(msg);
  }
  const std::string name = tab.toStdString();
  const auto rows = Rows(name.c_str());
  QCOMPARE(rows.size(), std::size_t(1));
  const auto made = zell::MakeMarker(*run_->state->chatTabs.Find(name), rows[0]);
  QVERIFY2(made, made ? "" : made.error().text().c_str());
  QCOMPARE(QString::fromStdString(sdk::Encode(*made).ToXml()), marker + QStringLiteral("</message>"));
  // The answer goes to the same address.
  const std::string answer =
      sdk::Encode(zell::MakeAnswer(*run_->state->chatTabs.Find(name), rows[0], "ok")).ToXml();
  QVERIFY2(marker.startsWith(QString::fromStdString(answer.substr(0, answer.find('>') + 1))), answer.c_str());
}

QTEST_MAIN(PrivateChangesTest)
#include "test_private_changes.moc"
