// The inbound handlers: which tab a message reaches, the record built for it,
// notifications, the link pass and the exact output lines.
#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QtTest>

#include "app/app_state.h"
#include "app/handlers.h"
#include "conversation/link_pass.h"
#include "app/notifier.h"
#include "support/addresses.h"
#include "support/stdout_capture.h"
#include "conversation/tabs.h"

namespace {

struct Posted {
  QString title, content;
};

class RecordingNotifier : public zell::Notifier {
 public:
  void Post(const QString& title, const QString& content) override { posted.push_back({title, content}); }
  std::vector<Posted> posted;
};

using zelltest::J;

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

sdk::XMPPChatMessage WithReply(sdk::XMPPChatMessage m, std::string id, std::string to) {
  m.Reply = sdk::MakeShared<sdk::Reply>(sdk::Reply{{}, std::move(id), std::move(to)});
  m.ParseReply();
  return m;
}

}  // namespace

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
  void linkPass_data();
  void linkPass();

 private:
  std::deque<zell::Message> Rows(const char* room);
  void Deliver(const sdk::XMPPChatMessage& msg, bool group);

  std::unique_ptr<zell::AppState> state_;
  sdk::LoginInfo login_;
  std::unique_ptr<sdk::XmppClient> client_;
  std::shared_ptr<RecordingNotifier> notifier_;
  zell::InboundHandlers handlers_;
};

void HandlersTest::init() {
  state_ = std::make_unique<zell::AppState>();
  state_->a = qApp;
  state_->w = std::make_unique<QMainWindow>();
  state_->tabs = new QTabWidget(state_->w.get());
  login_ = sdk::LoginInfo{};
  login_.DisplayName = "alice";
  client_ = std::make_unique<sdk::XmppClient>(login_);
  notifier_ = std::make_shared<RecordingNotifier>();
  handlers_ = zell::MakeInboundHandlers(*state_, login_, notifier_);
  zell::addChatTab(*state_, true, J("lobby@conference.example.test"), "alice");
}

void HandlersTest::cleanup() {
  QCoreApplication::processEvents();
  handlers_ = {};
  client_.reset();
  state_.reset();
}

std::deque<zell::Message> HandlersTest::Rows(const char* room) {
  QCoreApplication::processEvents();
  auto tab = state_->chatTabs.Find(room);
  return tab ? tab->Messages : std::deque<zell::Message>{};
}

void HandlersTest::Deliver(const sdk::XMPPChatMessage& msg, bool group) {
  if (group) {
    handlers_.groupMessage(*client_, nullptr, msg);
  } else {
    handlers_.dm(*client_, msg);
  }
}

void HandlersTest::roomMessageReachesItsTab() {
  zelltest::StdoutCapture out;
  Deliver(Received("lobby@conference.example.test/bob", "groupchat", "st-1", "hello **there**"), true);
  QCOMPARE(out.Take(), std::string("st-1\n"));
  auto rows = Rows("lobby@conference.example.test");
  QCOMPARE(rows.size(), std::size_t(1));
  QCOMPARE(rows[0].Author, std::string("bob"));
  QCOMPARE(rows[0].Content, std::string("hello **there**"));
  QCOMPARE(rows[0].ID, std::string("st-1"));
  QCOMPARE(rows[0].ReplyID, std::string(zell::kNotAReply));
  QCOMPARE(rows[0].Raw.ID, std::string("st-1"));
  QVERIFY(notifier_->posted.empty());

  // A reply stores the reply's `to`, and only the cleaned text is shown.
  auto reply = Received("lobby@conference.example.test/carol", "groupchat", "st-2", "> quoted\nanswer");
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
  zelltest::StdoutCapture out;
  Deliver(Received("other@conference.example.test/bob", "groupchat", "x", "hi alice"), true);
  QCOMPARE(out.Take(), std::string());
  QVERIFY(notifier_->posted.empty());
  QCOMPARE(state_->chatTabs.Size(), std::size_t(1));
}

void HandlersTest::roomItselfHasNoAuthor() {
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
  QTest::newRow("in text") << "alice" << "hey alice!" << "" << true;
  QTest::newRow("case differs") << "Alice" << "hey alice!" << "" << false;
  QTest::newRow("empty name") << "" << "anything" << "" << true;
  QTest::newRow("not mentioned") << "alice" << "hello all" << "" << false;
  QTest::newRow("reply to me") << "alice" << "sure" << "lobby@conference.example.test/alice" << true;
  QTest::newRow("reply to other") << "alice" << "sure" << "lobby@conference.example.test/bob" << false;
}

void HandlersTest::mentions() {
  QFETCH(QString, displayName);
  QFETCH(QString, text);
  QFETCH(QString, replyTo);
  QFETCH(bool, mentioned);
  login_.DisplayName = displayName.toStdString();
  auto msg = Received("lobby@conference.example.test/bob", "groupchat", "s", text.toStdString());
  if (!replyTo.isEmpty()) msg = WithReply(msg, "orig", replyTo.toStdString());
  QCOMPARE(zell::IsMention(msg, login_.DisplayName), mentioned);
  zelltest::StdoutCapture out;
  Deliver(msg, true);
  out.Take();
  QCOMPARE(notifier_->posted.size(), std::size_t(mentioned ? 1 : 0));
  if (mentioned) {
    QCOMPARE(notifier_->posted[0].title, QStringLiteral("Mentioned in lobby@conference.example.test"));
    QCOMPARE(notifier_->posted[0].content, text);
  }
  QCOMPARE(Rows("lobby@conference.example.test").size(), std::size_t(1));
}

void HandlersTest::notificationsOff() {
  state_->notifications = false;
  zelltest::StdoutCapture out;
  Deliver(Received("lobby@conference.example.test/bob", "groupchat", "s", "alice!"), true);
  Deliver(Received("lobby@conference.example.test/bob", "chat", "d", "psst"), false);
  out.Take();
  QVERIFY(notifier_->posted.empty());
  QCOMPARE(Rows("lobby@conference.example.test").size(), std::size_t(2));
}

void HandlersTest::directMessageFromOccupant() {
  zelltest::StdoutCapture out;
  Deliver(Received("lobby@conference.example.test/bob", "chat", "d1", "see https://example.org/x and https://example.org/a.png"),
          false);
  const std::string text = out.Take();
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

  // A direct reply stores the reply's id.
  Deliver(WithReply(Received("lobby@conference.example.test/bob", "chat", "d2", "ok"), "orig-id", "x@y.test/z"),
          false);
  QCOMPARE(Rows("lobby@conference.example.test").back().ReplyID, std::string("orig-id"));
}

void HandlersTest::directMessageWithoutTab() {
  zelltest::StdoutCapture out;
  Deliver(Received("friend@example.test/phone", "chat", "d", "hi"), false);
  const auto lines = QString::fromStdString(out.Take()).split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 3);
  QCOMPARE(lines[1], QStringLiteral("friend@example.test/phone"));
  QVERIFY(notifier_->posted.empty());
}

void HandlersTest::receiptLinesRunTogether() {
  zelltest::StdoutCapture out;
  handlers_.deliveryReceipt(*client_, J("bob@example.test/phone"), "m1");
  handlers_.readReceipt(*client_, J("bob@example.test/phone"), "m1");
  handlers_.chatstate(*client_, J("bob@example.test/phone"), sdk::ChatStateComposing);
  QCOMPARE(out.Take(), std::string("Delivered m1 to bob@example.test/phonebob@example.test/phone has seen m1"));
}

// Ids and texts from the network hold line breaks; each handler line stays
// one line, its control characters escaped.
void HandlersTest::networkValuesCannotForgeLines() {
  {
    zelltest::StdoutCapture out;
    Deliver(Received("lobby@conference.example.test/bob", "groupchat", "x\njoined muc 9/9", "hi"), true);
    QCOMPARE(out.Take(), std::string("x\\njoined muc 9/9\n"));
  }
  {
    zelltest::StdoutCapture out;
    Deliver(Received("friend@example.test/phone", "chat", "d\n&{evil.example 1}", "two\nlines"), false);
    const auto lines = QString::fromStdString(out.Take()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);  // dump, full address, and the empty rest
    QVERIFY(lines[0].contains(QStringLiteral("d\\n&{evil.example 1}")));
    QVERIFY(lines[0].contains(QStringLiteral("two\\nlines")));
  }
  zelltest::StdoutCapture out;
  handlers_.deliveryReceipt(*client_, J("bob@example.test/phone"), "m1\r\njoined muc 1/1");
  QCOMPARE(out.Take(), std::string("Delivered m1\\r\\njoined muc 1/1 to bob@example.test/phone"));
}

void HandlersTest::linkPass_data() {
  QTest::addColumn<QString>("in");
  QTest::addColumn<QString>("content");
  QTest::addColumn<QString>("image");
  QTest::newRow("two links") << "a https://x.org/1 b https://y.org/2"
                             << "a [https://x.org/1](https://x.org/1) b [https://y.org/2](https://y.org/2)" << "";
  QTest::newRow("two images, last wins") << "https://x.org/a.png https://x.org/b.gif"
                                         << "https://x.org/a.png https://x.org/b.gif" << "https://x.org/b.gif";
  QTest::newRow("capital suffix") << "https://x.org/A.PNG" << "[https://x.org/A.PNG](https://x.org/A.PNG)" << "";
  QTest::newRow("comma after suffix") << "https://x.org/a.png, ok"
                                      << "[https://x.org/a.png,](https://x.org/a.png,) ok" << "";
  QTest::newRow("jpeg") << "https://x.org/a.jpeg" << "https://x.org/a.jpeg" << "https://x.org/a.jpeg";
  QTest::newRow("http beside https") << "http://x.org/p https://y.org"
                                     << "[http://x.org/p](http://x.org/p) [https://y.org](https://y.org)" << "";
  QTest::newRow("double spaces") << "a  https://x.org  b" << "a  [https://x.org](https://x.org)  b" << "";
  QTest::newRow("no host") << "https:// plain" << "https:// plain" << "";
  QTest::newRow("line break does not split") << "https://x.org\nnext" << "https://x.org\nnext" << "";
}

void HandlersTest::linkPass() {
  QFETCH(QString, in);
  QFETCH(QString, content);
  QFETCH(QString, image);
  auto result = zell::RunLinkPass(in.toStdString());
  QCOMPARE(QString::fromStdString(result.content), content);
  QCOMPARE(QString::fromStdString(result.imageLink), image);
}

QTEST_MAIN(HandlersTest)
#include "test_handlers.moc"
