// The inbound handlers: which tab a message reaches, the record built for it,
// notifications, the link pass and the exact output lines.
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
#include "support/output_capture.h"
#include "text/link_pass.h"

namespace {

struct Posted {
  QString title, content;
};

class RecordingNotifier : public zell::Notifier {
 public:
  void Post(const zell::Notification& n) override { posted.push_back({n.title, n.content}); }
  std::vector<Posted> posted;
};

using zelltest::J;

// Builds a message addressed to the test's own account. It ends with ParseReply(), so whoever
// changes reply data afterwards has to parse again, as WithReply() does.
sdk::XMPPChatMessage Received(const char* from, const char* type, const char* id, std::string body) {
  sdk::XMPPChatMessage m;
  m.From = J(from);
  m.To = J("me@example.test/zell");
  m.Type = type;
  m.ID = id;
  m.Body = sdk::MakeShared<std::string>(std::move(body));
  m.ParseReply();
  return m;
}

// Works on its own copy of the message and parses again, because Received() parsed it while it had
// no reply. Fallback ranges are set before this call so that the new parse sees them.
sdk::XMPPChatMessage WithReply(sdk::XMPPChatMessage m, std::string id, std::string to) {
  m.Reply = sdk::MakeShared<sdk::Reply>(sdk::Reply{{}, std::move(id), std::move(to)});
  m.ParseReply();
  return m;
}

// One copy of a room message as a test row spells it: "sid" is a stanza id
// given by the room, "foreign" one given by somebody else.
struct Copy {
  const char* nick = "bob";
  // Starts with the display name that init() sets, so a copy with this body counts as a mention
  // and notifies. duplicates() relies on that when it compares notifications with rows.
  const char* body = "alice: look";
  // Wins over foreign when both are set, because a copy carries a single stanza id.
  const char* sid = "";
  const char* foreign = "";
  const char* origin = "";
  const char* delay = "";
};

// Turns a Copy into a message; an empty string leaves the matching element out. The wire id is the
// same for all copies, so a test that tells two copies apart shows that this id plays no part in
// it.
sdk::XMPPChatMessage RoomCopy(const Copy& c) {
  const std::string room = "lobby@conference.example.test";
  auto m = Received((room + "/" + c.nick).c_str(), "groupchat", "wire-id", c.body);
  if (*c.sid || *c.foreign) {
    // The id and the address that gave it are chosen together: the room for sid, bob for foreign.
    m.StanzaID = sdk::MakeShared<sdk::StanzaID>(
        sdk::StanzaID{{}, *c.sid ? c.sid : c.foreign, J(*c.sid ? room.c_str() : "bob@example.test")});
  }
  if (*c.origin) m.OriginID = sdk::MakeShared<sdk::OriginID>(sdk::OriginID{{}, c.origin});
  if (*c.delay) {
    // The delay stamp travels as an unknown element in the urn:xmpp:delay namespace, with the room
    // as its source.
    m.Unknown = sdk::MakeShared<std::vector<sdk::UnknownElement>>(std::vector<sdk::UnknownElement>{
        {{"urn:xmpp:delay", "delay"}, "", {{"", "from", room}, {"", "stamp", c.delay}}}});
  }
  return m;
}

}  // namespace

// Lets Copy be stored in a QVariant, which QTest's data columns and QFETCH need. It stands outside
// the anonymous namespace because the macro specialises a Qt template.
Q_DECLARE_METATYPE(Copy)

class HandlersTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init();
  void cleanup();
  void roomMessageReachesItsTab();
  void roomMessageWithoutTabIsDropped();
  void roomItselfHasNoAuthor();
  void mentions_data();
  void mentions();
  void notificationsOff();
  void directMessageFromOccupant();
  void directMessageWithoutTab();
  void receiptLinesRunTogether();
  void networkValuesCannotForgeLines();
  void duplicates_data();
  void duplicates();
  void privateIdsNeverStandForRoomOnes();
  void onlyTheRoomsHistoryStampCounts();
  void ownMessageAwaitsItsEcho();
  void answersLikeItsStanza_data();
  void answersLikeItsStanza();
  void answersGoWhereTheyAreHeard_data();
  void answersGoWhereTheyAreHeard();
  void mentionsNotifyOnlyOthersNow_data();
  void mentionsNotifyOnlyOthersNow();

 private:
  std::deque<zell::Message> Rows(const char* room);
  void Deliver(const sdk::XMPPChatMessage& msg, bool group);

  std::shared_ptr<RecordingNotifier> notifier_;
  std::unique_ptr<zelltest::HandlerRun> run_;
};

void HandlersTest::init() {
  notifier_ = std::make_shared<RecordingNotifier>();
  run_ = std::make_unique<zelltest::HandlerRun>(notifier_);
  zell::addChatTab(*run_->state, true, J("lobby@conference.example.test"), "alice");
}

void HandlersTest::cleanup() {
  QCoreApplication::processEvents();
  run_.reset();
}

std::deque<zell::Message> HandlersTest::Rows(const char* room) { return run_->Rows(room); }

void HandlersTest::Deliver(const sdk::XMPPChatMessage& msg, bool group) {
  if (group) {
    run_->handlers.groupMessage(*run_->client, nullptr, msg);
  } else {
    run_->handlers.dm(*run_->client, msg);
  }
}

void HandlersTest::roomMessageReachesItsTab() {
  zelltest::OutputCapture out;
  Deliver(Received("lobby@conference.example.test/bob", "groupchat", "st-1", "hello **there**"), true);
  QCOMPARE(out.TakeStdout(), std::string("st-1\n"));
  auto rows = Rows("lobby@conference.example.test");
  QCOMPARE(rows.size(), std::size_t(1));
  QCOMPARE(rows[0].Author, std::string("bob"));
  QCOMPARE(rows[0].Content, std::string("hello **there**"));
  QCOMPARE(rows[0].ID, std::string("st-1"));
  // A message that answers nothing stores this constant, not an empty string.
  QCOMPARE(rows[0].ReplyID, std::string(zell::kNotAReply));
  QCOMPARE(rows[0].Raw.Type, std::string("groupchat"));
  QVERIFY(notifier_->posted.empty());

  // A reply stores the reply's `to`, and only the cleaned text is shown.
  auto reply = Received("lobby@conference.example.test/carol", "groupchat", "st-2", "> quoted\nanswer");
  // The range 0 to 9 covers "> quoted" and its line break, 8 + 1 characters, so "answer" is what
  // remains.
  reply.Fallback = sdk::MakeShared<std::vector<sdk::Fallback>>(
      std::vector<sdk::Fallback>{{{}, "urn:xmpp:reply:0", {0, 9}}});
  reply = WithReply(reply, "orig", "lobby@conference.example.test/bob");
  Deliver(reply, true);
  rows = Rows("lobby@conference.example.test");
  QCOMPARE(rows.size(), std::size_t(2));
  QCOMPARE(rows[1].ReplyID, std::string("lobby@conference.example.test/bob"));
  QCOMPARE(rows[1].Content, std::string("answer"));
}

void HandlersTest::roomMessageWithoutTabIsDropped() {
  zelltest::OutputCapture out;
  Deliver(Received("other@conference.example.test/bob", "groupchat", "x", "hi alice"), true);
  QCOMPARE(out.TakeStdout(), std::string());
  QVERIFY(notifier_->posted.empty());
  QCOMPARE(run_->state->chatTabs.Size(), std::size_t(1));
}

void HandlersTest::roomItselfHasNoAuthor() {
  // The sender has no resource part, which is where an occupant's nickname would stand, so the
  // author stays empty.
  Deliver(Received("lobby@conference.example.test", "groupchat", "s", "room topic"), true);
  auto rows = Rows("lobby@conference.example.test");
  QCOMPARE(rows.size(), std::size_t(1));
  QCOMPARE(rows[0].Author, std::string());
}

void HandlersTest::mentions_data() {
  QTest::addColumn<QString>("displayName");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("replyTo");
  QTest::addColumn<bool>("mentioned");
  QTest::newRow("in text") << "alice"
                           << "hey alice!"
                           << "" << true;
  QTest::newRow("case differs") << "Alice"
                                << "hey alice!"
                                << "" << false;
  QTest::newRow("empty name") << ""
                              << "anything"
                              << "" << true;
  QTest::newRow("not mentioned") << "alice"
                                 << "hello all"
                                 << "" << false;
  QTest::newRow("reply to me") << "alice"
                               << "sure"
                               << "lobby@conference.example.test/alice" << true;
  QTest::newRow("reply to other") << "alice"
                                  << "sure"
                                  << "lobby@conference.example.test/bob" << false;
}

void HandlersTest::mentions() {
  QFETCH(QString, displayName);
  QFETCH(QString, text);
  QFETCH(QString, replyTo);
  QFETCH(bool, mentioned);
  run_->login.DisplayName = displayName.toStdString();
  auto msg = Received("lobby@conference.example.test/bob", "groupchat", "s", text.toStdString());
  if (!replyTo.isEmpty()) msg = WithReply(msg, "orig", replyTo.toStdString());
  QCOMPARE(zell::IsMention(msg, run_->login.DisplayName), mentioned);
  zelltest::OutputCapture out;
  Deliver(msg, true);
  out.TakeStdout();
  QCOMPARE(notifier_->posted.size(), std::size_t(mentioned ? 1 : 0));
  if (mentioned) {
    QCOMPARE(notifier_->posted[0].title, QStringLiteral("Mentioned in lobby@conference.example.test"));
    QCOMPARE(notifier_->posted[0].content, text);
  }
  QCOMPARE(Rows("lobby@conference.example.test").size(), std::size_t(1));
}

void HandlersTest::notificationsOff() {
  run_->state->notifications = false;
  zelltest::OutputCapture out;
  Deliver(Received("lobby@conference.example.test/bob", "groupchat", "s", "alice!"), true);
  Deliver(Received("lobby@conference.example.test/bob", "chat", "d", "psst"), false);
  out.TakeStdout();
  QVERIFY(notifier_->posted.empty());
  QCOMPARE(Rows("lobby@conference.example.test").size(), std::size_t(2));
}

void HandlersTest::directMessageFromOccupant() {
  zelltest::OutputCapture out;
  Deliver(Received("lobby@conference.example.test/bob", "chat", "d1",
                   "see https://example.org/x and https://example.org/a.png"),
          false);
  const std::string text = out.TakeStdout();
  const auto lines = QString::fromStdString(text).split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 4);  // dump, full address, URL line, and the empty rest
  QVERIFY(lines[0].startsWith(QStringLiteral("{{")));
  QCOMPARE(lines[1], QStringLiteral("lobby@conference.example.test/bob"));
  QCOMPARE(lines[2], QStringLiteral("Attempting to do URL thingy"));
  QCOMPARE(notifier_->posted.size(), std::size_t(1));
  QCOMPARE(notifier_->posted[0].title, QStringLiteral("lobby@conference.example.test says"));
  auto rows = Rows("lobby@conference.example.test");
  QCOMPARE(rows.size(), std::size_t(1));
  QCOMPARE(rows[0].Author, std::string("bob"));
  QCOMPARE(rows[0].Content,
           std::string("see [https://example.org/x](https://example.org/x) and https://example.org/a.png"));
  QCOMPARE(rows[0].ImageLink, std::string("https://example.org/a.png"));
  // An answer quotes the text as received, whether the row keeps it or
  // undoes the pass to get it: here the text held the pass's own form.
  const std::string held = "see [https://example.org/y](https://example.org/y) https://example.org/z";
  Deliver(Received("lobby@conference.example.test/bob", "chat", "d3", held), false);
  rows = Rows("lobby@conference.example.test");
  QCOMPARE(zell::ReceivedText(rows[0]), std::string("see https://example.org/x and https://example.org/a.png"));
  QCOMPARE(zell::ReceivedText(rows[1]), held);
  auto tab = run_->state->chatTabs.Find("lobby@conference.example.test");
  QCOMPARE(*zell::AnsweredMessage(*tab, rows[1]).Body, held);

  // A direct reply stores the reply's id.
  Deliver(
      WithReply(Received("lobby@conference.example.test/bob", "chat", "d2", "ok"), "orig-id", "x@y.test/z"),
      false);
  QCOMPARE(Rows("lobby@conference.example.test").back().ReplyID, std::string("orig-id"));
}

void HandlersTest::directMessageWithoutTab() {
  zelltest::OutputCapture out;
  Deliver(Received("friend@example.test/phone", "chat", "d", "hi"), false);
  const auto lines = QString::fromStdString(out.TakeStdout()).split(QLatin1Char('\n'));
  // Dump and address are printed even without a tab, but no URL line and no notification follow:
  // two lines plus the empty rest.
  QCOMPARE(lines.size(), 3);
  QCOMPARE(lines[1], QStringLiteral("friend@example.test/phone"));
  QVERIFY(notifier_->posted.empty());
}

void HandlersTest::receiptLinesRunTogether() {
  zelltest::OutputCapture out;
  run_->handlers.deliveryReceipt(*run_->client, J("bob@example.test/phone"), "m1");
  run_->handlers.readReceipt(*run_->client, J("bob@example.test/phone"), "m1");
  run_->handlers.chatstate(*run_->client, J("bob@example.test/phone"), sdk::ChatStateComposing);
  QCOMPARE(out.TakeStdout(),
           std::string("Delivered m1 to bob@example.test/phonebob@example.test/phone has seen m1"));
}

// Ids and texts from the network hold line breaks; each handler line stays
// one line, its control characters escaped.
void HandlersTest::networkValuesCannotForgeLines() {
  {
    zelltest::OutputCapture out;
    Deliver(Received("lobby@conference.example.test/bob", "groupchat", "x\njoined muc 9/9", "hi"), true);
    QCOMPARE(out.TakeStdout(), std::string("x\\njoined muc 9/9\n"));
  }
  {
    zelltest::OutputCapture out;
    Deliver(Received("friend@example.test/phone", "chat", "d\n&{evil.example 1}", "two\nlines"), false);
    const auto lines = QString::fromStdString(out.TakeStdout()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);  // dump, full address, and the empty rest
    QVERIFY(lines[0].contains(QStringLiteral("d\\n&{evil.example 1}")));
    QVERIFY(lines[0].contains(QStringLiteral("two\\nlines")));
  }
  zelltest::OutputCapture out;
  run_->handlers.deliveryReceipt(*run_->client, J("bob@example.test/phone"), "m1\r\njoined muc 1/1");
  QCOMPARE(out.TakeStdout(), std::string("Delivered m1\\r\\njoined muc 1/1 to bob@example.test/phone"));
}

void HandlersTest::duplicates_data() {
  QTest::addColumn<Copy>("first");
  QTest::addColumn<Copy>("second");
  QTest::addColumn<bool>("duplicate");
  const char* t1 = "2026-12-21T05:00:00Z";
  const char* t2 = "2026-12-21T05:00:01Z";
  // By the room's stanza id, whatever else differs.
  QTest::newRow("same room id") << Copy{.sid = "A"} << Copy{.body = "edited", .sid = "A", .delay = t1}
                                << true;
  QTest::newRow("other room ids, same origin")
      << Copy{.sid = "A", .origin = "o"} << Copy{.sid = "B", .origin = "o"} << false;
  QTest::newRow("id given by another") << Copy{.foreign = "A"} << Copy{.foreign = "A"} << false;
  // By origin id and sender when one copy has no room id.
  QTest::newRow("origin, one without room id")
      << Copy{.origin = "o"} << Copy{.sid = "A", .origin = "o"} << true;
  QTest::newRow("origin, other sender")
      << Copy{.origin = "o"} << Copy{.nick = "carol", .origin = "o"} << false;
  QTest::newRow("other origins, same stamp")
      << Copy{.origin = "o", .delay = t1} << Copy{.origin = "p", .delay = t1} << false;
  // By sender, body and delay stamp when no id is shared.
  QTest::newRow("same stamp") << Copy{.delay = t1} << Copy{.delay = t1} << true;
  QTest::newRow("same stamp, one id each")
      << Copy{.origin = "o", .delay = t1} << Copy{.sid = "A", .delay = t1} << true;
  QTest::newRow("other stamp") << Copy{.delay = t1} << Copy{.delay = t2} << false;
  QTest::newRow("other body") << Copy{.delay = t1} << Copy{.body = "alice: other", .delay = t1} << false;
  QTest::newRow("other sender") << Copy{.delay = t1} << Copy{.nick = "carol", .delay = t1} << false;
  // Said twice live: no stamp, so never taken for a replay.
  QTest::newRow("live repeat") << Copy{} << Copy{} << false;
}

// A duplicate writes its line like any stanza and is neither shown nor
// notified again. Both copies come as the room's join history, where the
// room's stamp counts.
void HandlersTest::duplicates() {
  QFETCH(Copy, first);
  QFETCH(Copy, second);
  QFETCH(bool, duplicate);
  zelltest::OutputCapture out;
  auto tab = run_->state->chatTabs.Find("lobby@conference.example.test");
  tab->Ledger.BeginJoin();
  Deliver(RoomCopy(first), true);
  tab->Ledger.BeginJoin();
  Deliver(RoomCopy(second), true);
  QCOMPARE(out.TakeStdout(), std::string("wire-id\nwire-id\n"));
  const std::size_t shown = duplicate ? 1 : 2;
  QCOMPARE(Rows("lobby@conference.example.test").size(), shown);
  // A stamped copy here is history from before any join: shown, not notified.
  const std::size_t notified = (*first.delay ? 0u : 1u) + (!duplicate && !*second.delay ? 1u : 0u);
  QCOMPARE(notifier_->posted.size(), notified);
  // A private message from an occupant reaches the same tab, and is never
  // taken for a room message, whatever it carries.
  auto privately = RoomCopy(first);
  privately.Type = "chat";
  Deliver(privately, false);
  out.TakeStdout();
  QCOMPARE(Rows("lobby@conference.example.test").size(), shown + 1);
}

// An occupant's private message comes through the room as it was sent, with
// any stanza id it carries: none of them stands for a room message, and a
// copy of it again is still known.
void HandlersTest::privateIdsNeverStandForRoomOnes() {
  const char* room = "lobby@conference.example.test";
  zelltest::OutputCapture out;
  auto tab = run_->state->chatTabs.Find(room);
  for (const char* nick : {"mallory", "bob"}) {
    auto forged = RoomCopy({.nick = nick, .body = "psst", .sid = "S1", .origin = "o1"});
    forged.Type = "chat";
    Deliver(forged, false);
    Deliver(forged, false);
  }
  QCOMPARE(tab->Ledger.LastStanzaId(), std::string());
  // Bob's room message with that id and origin is new; so is one of
  // mallory's with bob's id.
  Deliver(RoomCopy({.sid = "S1", .origin = "o1"}), true);
  Deliver(RoomCopy({.nick = "mallory", .sid = "S1"}), true);
  QCOMPARE(tab->Ledger.LastStanzaId(), std::string("S1"));
  const auto rows = Rows(room);
  QCOMPARE(rows.size(), std::size_t(4));
  QCOMPARE(rows[2].Author, std::string("bob"));
  QCOMPARE(rows[3].Author, std::string("mallory"));
}

// A delay counts when the room set it on the history it sends on join,
// which its subject ends (or the first message without the room's delay);
// on a live message it is ignored, and so is one the sender set.
void HandlersTest::onlyTheRoomsHistoryStampCounts() {
  const char* room = "lobby@conference.example.test";
  const char* forged = "2020-01-01T00:00:00Z";
  const QDateTime stamp(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
  zelltest::OutputCapture out;
  auto tab = run_->state->chatTabs.Find(room);
  int n = 0;
  auto say = [&](const char* delay, const char* by = "lobby@conference.example.test") {
    const std::string body = "m" + std::to_string(n++);
    auto m = Received("lobby@conference.example.test/bob", "groupchat", "wire-id", body);
    if (*delay) {
      m.Unknown = sdk::MakeShared<std::vector<sdk::UnknownElement>>(std::vector<sdk::UnknownElement>{
          {{"urn:xmpp:delay", "delay"}, "", {{"", "from", by}, {"", "stamp", delay}}}});
    }
    Deliver(m, true);
  };
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
  say(forged);  // live
  tab->Ledger.BeginJoin();
  say(forged);  // history
  say(forged);
  run_->handlers.roomSubject(*run_->client, J(room), {});
  say(forged);  // live again
  tab->Ledger.BeginJoin();
  say(forged);
  // A room that sends no subject: live from the first message without the
  // room's delay on.
  say(forged, "bob@example.test");
  say(forged);
  const auto rows = Rows(room);
  QCOMPARE(rows.size(), std::size_t(7));
  const bool fromRoom[] = {false, true, true, false, true, false, false};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (fromRoom[i]) {
      QCOMPARE(rows[i].Sent, stamp);
    } else {
      QVERIFY2(rows[i].Sent >= before, rows[i].Content.c_str());
    }
  }
}

// A room message of ours waits for its echo (by origin id and our nick);
// an echo from another nick, or a private copy, is not it.
void HandlersTest::ownMessageAwaitsItsEcho() {
  const char* room = "lobby@conference.example.test";
  zelltest::OutputCapture out;
  auto tab = run_->state->chatTabs.Find(room);
  tab->Echoes.Expect({"o1", "alice", "hello"});
  tab->Echoes.Expect({"o2", "alice", "again"});
  auto privately = RoomCopy({.nick = "alice", .origin = "o1"});
  privately.Type = "chat";
  Deliver(privately, false);
  Deliver(RoomCopy({.nick = "mallory", .origin = "o1"}), true);
  tab->Echoes.JoinBegins();
  Deliver(RoomCopy({.nick = "alice", .origin = "o2"}), true);
  const auto lost = tab->Echoes.TakeLost();
  QCOMPARE(lost.size(), std::size_t(1));
  QCOMPARE(lost[0].text, std::string("hello"));
  QVERIFY(tab->Echoes.TakeAll().empty());
}

// The record keeps only part of its stanza: the reply and the displayed
// marker built from it are those the whole stanza gives.
void HandlersTest::answersLikeItsStanza_data() {
  QTest::addColumn<Copy>("copy");
  QTest::addColumn<bool>("privately");
  QTest::addColumn<bool>("quoting");
  QTest::newRow("room id") << Copy{.sid = "A"} << false << false;
  QTest::newRow("room id, origin") << Copy{.sid = "A", .origin = "o"} << false << false;
  QTest::newRow("room id, quoting") << Copy{.body = "> quoted\nanswer", .sid = "A"} << false << true;
  QTest::newRow("rewritten link") << Copy{.body = "see https://example.org/x", .sid = "A"} << false << false;
  QTest::newRow("id by another") << Copy{.foreign = "A"} << false << false;
  QTest::newRow("no id") << Copy{} << false << false;
  QTest::newRow("private, origin") << Copy{.origin = "o"} << true << false;
  QTest::newRow("private, no origin") << Copy{} << true << false;
  QTest::newRow("private, room id") << Copy{.sid = "A"} << true << false;
  QTest::newRow("private, quoting a link")
      << Copy{.body = "> quoted\nhttps://example.org/x", .origin = "o"} << true << true;
}

void HandlersTest::answersLikeItsStanza() {
  QFETCH(Copy, copy);
  QFETCH(bool, privately);
  QFETCH(bool, quoting);
  const char* room = "lobby@conference.example.test";
  auto msg = RoomCopy(copy);
  if (privately) msg.Type = "chat";
  if (quoting) {
    msg.Fallback = sdk::MakeShared<std::vector<sdk::Fallback>>(
        std::vector<sdk::Fallback>{{{}, "urn:xmpp:reply:0", {0, 9}}});
    msg = WithReply(msg, "orig", std::string(room) + "/carol");
  }
  {
    zelltest::OutputCapture out;  // the lines the handlers print are not under test here
    Deliver(msg, !privately);
  }
  const auto rows = Rows(room);
  QCOMPARE(rows.size(), std::size_t(1));
  const auto answered = zell::AnsweredMessage(*run_->state->chatTabs.Find(room), rows[0]);
  QCOMPARE(sdk::Encode(sdk::MakeReply(answered, "ok")).ToXml(),
           sdk::Encode(sdk::MakeReply(msg, "ok")).ToXml());
  auto marker = [](const sdk::XMPPChatMessage& m) {
    auto made = sdk::MakeDisplayedMarker(m);
    return made ? sdk::Encode(*made).ToXml() : "error: " + made.error().text();
  };
  QCOMPARE(marker(answered), marker(msg));

  // A local record stands for no stanza.
  const auto local = zell::AnsweredMessage(*run_->state->chatTabs.Find(room), zell::Message{});
  QCOMPARE(sdk::Encode(sdk::MakeReply(local, "ok")).ToXml(), sdk::Encode(sdk::MakeReply({}, "ok")).ToXml());
}

// What goes on the wire for an answer to each kind of row: a room message
// the room named is answered with a reply, one it did not name with a plain
// room message holding the quote, an occupant's private message at the
// occupant's address in the room, a one-to-one message at the sender's bare
// address.
void HandlersTest::answersGoWhereTheyAreHeard_data() {
  QTest::addColumn<Copy>("copy");
  QTest::addColumn<bool>("privately");
  QTest::addColumn<QString>("to");
  QTest::addColumn<QString>("type");
  QTest::addColumn<bool>("reply");
  const QString room = QStringLiteral("lobby@conference.example.test");
  QTest::newRow("room id") << Copy{.sid = "A"} << false << room << "groupchat" << true;
  QTest::newRow("no id") << Copy{} << false << room << "groupchat" << false;
  QTest::newRow("id by another") << Copy{.foreign = "A"} << false << room << "groupchat" << false;
  QTest::newRow("private, origin") << Copy{.origin = "o"} << true << room + QStringLiteral("/bob") << "chat"
                                   << true;
  QTest::newRow("private, no origin")
      << Copy{.nick = "carol"} << true << room + QStringLiteral("/carol") << "chat" << true;
}

void HandlersTest::answersGoWhereTheyAreHeard() {
  QFETCH(Copy, copy);
  QFETCH(bool, privately);
  QFETCH(QString, to);
  QFETCH(QString, type);
  QFETCH(bool, reply);
  const char* room = "lobby@conference.example.test";
  auto msg = RoomCopy(copy);
  if (privately) msg.Type = "chat";
  {
    zelltest::OutputCapture out;
    Deliver(msg, !privately);
  }
  const auto rows = Rows(room);
  QCOMPARE(rows.size(), std::size_t(1));
  const std::string xml =
      sdk::Encode(zell::MakeAnswer(*run_->state->chatTabs.Find(room), rows[0], "ok")).ToXml();
  const std::string quote =
      std::string(privately ? room : copy.nick) + " | TODO ago\n&gt; " + copy.body + "\nok";
  const std::string start = "<message to=\"" + to.toStdString() + "\" type=\"" + type.toStdString() +
                            "\"><body>" + quote + "</body>";
  QVERIFY2(xml.starts_with(start), xml.c_str());
  QCOMPARE(xml.find("<reply ") != std::string::npos, reply);
  QCOMPARE(xml.find("<fallback ") != std::string::npos, reply);
  if (privately) {
    QVERIFY2(xml.find("to=\"" + to.toStdString() + "\"/>") != std::string::npos, xml.c_str());  // the reply's
  }
}

// A mention notifies only when somebody else says it now: not the user's
// own message (its echo, or one from the user's nick in the room: the one
// the room gave once it said, else the one asked for), and not a copy the
// room stamped in the first join's history. One that a rejoin brings,
// stamped no earlier than the first join, was missed while the connection
// was down, and notifies. Every one of them is shown.
void HandlersTest::mentionsNotifyOnlyOthersNow_data() {
  QTest::addColumn<QString>("nick");
  QTest::addColumn<QString>("roomNick");  // the nick the room's presence gave; empty: none came
  QTest::addColumn<bool>("awaited");
  // "", "before", "now" or "after" the first join; "now" and "after" come
  // with a rejoin, "first" is the first join's history in its second.
  QTest::addColumn<QString>("stamp");
  QTest::addColumn<bool>("notified");
  QTest::newRow("another's, live") << "bob"
                                   << "" << false << "" << true;
  QTest::newRow("another's, live, joined") << "bob"
                                           << "al" << false << "" << true;
  QTest::newRow("own echo") << "alice"
                            << "" << true << "" << false;
  QTest::newRow("own nick, another client") << "alice"
                                            << "" << false << "" << false;
  QTest::newRow("nick the room gave") << "al"
                                      << "al" << false << "" << false;
  QTest::newRow("asked-for nick, room gave another") << "alice"
                                                     << "al" << false << "" << true;
  QTest::newRow("history before the join") << "bob"
                                           << "al" << false << "before" << false;
  QTest::newRow("first join's history, stamped in its second") << "bob"
                                                               << "al" << false << "first" << false;
  QTest::newRow("history, no join yet") << "bob"
                                        << "" << false << "after" << false;
  QTest::newRow("missed while away") << "bob"
                                     << "al" << false << "after" << true;
  // A stamp to the second, in the second of the join: said after it.
  QTest::newRow("missed in the second of the join") << "bob"
                                                    << "al" << false << "now" << true;
  QTest::newRow("own, missed while away") << "al"
                                          << "al" << false << "after" << false;
}

void HandlersTest::mentionsNotifyOnlyOthersNow() {
  QFETCH(QString, nick);
  QFETCH(QString, roomNick);
  QFETCH(bool, awaited);
  QFETCH(QString, stamp);
  QFETCH(bool, notified);
  const char* room = "lobby@conference.example.test";
  auto tab = run_->state->chatTabs.Find(room);
  if (!roomNick.isEmpty()) {
    sdk::RoomPresence joined;
    joined.Room = J(room);
    joined.State = sdk::Occupancy::Joined;
    joined.Nick = roomNick.toStdString();
    run_->handlers.ownPresence(*run_->client, joined);
    if (stamp == QStringLiteral("after") || stamp == QStringLiteral("now")) {
      // Out of the room and in again: what the rejoin brings was missed.
      run_->handlers.ownPresence(*run_->client, sdk::RoomJoining(J(room), true));
      run_->handlers.ownPresence(*run_->client, joined);
    }
  }
  if (awaited) tab->Echoes.Expect({"o1", "alice", "alice: look"});
  std::string delay;
  if (stamp == QStringLiteral("before")) delay = "2020-01-01T00:00:00Z";
  if (stamp == QStringLiteral("now") || stamp == QStringLiteral("first"))
    delay = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  if (stamp == QStringLiteral("after")) {
    delay = QDateTime::currentDateTimeUtc().addSecs(5).toString(Qt::ISODate).toStdString();
  }
  if (!delay.empty()) tab->Ledger.BeginJoin();
  const std::string from = nick.toStdString();
  {
    zelltest::OutputCapture out;
    Deliver(RoomCopy({.nick = from.c_str(), .origin = awaited ? "o1" : "", .delay = delay.c_str()}), true);
  }
  QCOMPARE(Rows(room).size(), std::size_t(1));
  QCOMPARE(notifier_->posted.size(), std::size_t(notified ? 1 : 0));
}

// Creates a QApplication before the tests run; init() stores it in the state and builds widgets
// that cannot exist without it.
QTEST_MAIN(HandlersTest)
#include "test_handlers.moc"
