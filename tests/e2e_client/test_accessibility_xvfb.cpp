// The real window as a screen reader reads it: the window on a virtual X
// server, the accessibility bus of the test's own session, and an AT-SPI
// client (atspi_walk.py) that walks the application's accessible tree over
// it. A room with a subject, a corrected message with Markdown, a link and a
// reaction, a private message, a picture and a retracted message: every
// widget the user works with is found by its name, and each row by the
// words it is said in, marks and chips included.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "conversation/row_details.h"
#include "support/client_window.h"
#include "timeline/message_list.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::ClientWindow;
using e2eclient::kImagePort;
using e2eclient::WaitUntil;
using zelltest::JsonField;

// One object of the walk, with the index of its parent (-1 for the
// application).
struct Node {
  int depth = 0;
  int parent = -1;
  std::string role;
  std::string name;
  std::string description;
  std::string states;  // the JSON array as the walk printed it
};

// The bus launcher of the accessibility bus (which starts the bus and,
// through it, the registry) on the test's private session bus, stopped by
// its pid; it stops the bus it started.
class AccessibilityBus {
 public:
  bool Start(const QString& log) {
    launcher_.setStandardOutputFile(log);
    launcher_.setStandardErrorFile(log, QIODevice::Append);
    launcher_.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                    {QStringLiteral("--launch-immediately")});
    return launcher_.waitForStarted(5000);
  }
  ~AccessibilityBus() {
    if (launcher_.state() == QProcess::NotRunning) return;
    launcher_.terminate();
    if (!launcher_.waitForFinished(5000)) launcher_.kill();
    launcher_.waitForFinished(1000);
  }

 private:
  QProcess launcher_;
};

// Runs the walker against this process while the UI thread keeps serving
// the calls it makes; the objects it printed, or why there are none.
std::expected<std::vector<Node>, std::string> WalkThisApplication() {
  QProcess walker;
  walker.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(ZELL_SOURCE_DIR "/tests/e2e_client/atspi_walk.py"), QStringLiteral("--pid"),
                QString::number(QCoreApplication::applicationPid()), QStringLiteral("--timeout"),
                QStringLiteral("20")});
  if (!walker.waitForStarted(5000)) return std::unexpected("the walker did not start");
  if (!WaitUntil([&] { return walker.state() == QProcess::NotRunning; }, 60s)) {
    walker.kill();
    walker.waitForFinished(1000);
    return std::unexpected("the walker did not end");
  }
  const std::string err = walker.readAllStandardError().toStdString();
  std::vector<Node> nodes;
  std::vector<int> path;  // the index of the last node seen at each depth
  bool done = false;
  for (const QByteArray& raw : walker.readAllStandardOutput().split('\n')) {
    const std::string line = raw.toStdString();
    if (line.empty()) continue;
    if (JsonField(line, "event") == "error") return std::unexpected(JsonField(line, "text"));
    if (JsonField(line, "event") == "done") {
      done = true;
      continue;
    }
    Node node{.depth = std::stoi(JsonField(line, "depth")),
              .role = JsonField(line, "role"),
              .name = JsonField(line, "name"),
              .description = JsonField(line, "description"),
              .states = JsonField(line, "states")};
    path.resize(static_cast<std::size_t>(node.depth) + 1);
    node.parent = node.depth == 0 ? -1 : path[static_cast<std::size_t>(node.depth) - 1];
    path[static_cast<std::size_t>(node.depth)] = static_cast<int>(nodes.size());
    nodes.push_back(std::move(node));
  }
  if (!done) return std::unexpected("the walk did not finish: " + err);
  return nodes;
}

std::optional<int> FindNode(const std::vector<Node>& nodes, const std::string& role,
                            const std::string& name) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].role == role && nodes[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::vector<const Node*> ChildrenOf(const std::vector<Node>& nodes, int parent) {
  std::vector<const Node*> children;
  for (const Node& n : nodes) {
    if (n.parent == parent) children.push_back(&n);
  }
  return children;
}

std::string Dump(const std::vector<Node>& nodes) {
  std::string text;
  for (const Node& n : nodes) {
    text += std::string(static_cast<std::size_t>(n.depth) * 2, ' ') + n.role + " \"" + n.name + "\"";
    if (!n.description.empty()) text += " (" + n.description + ")";
    text += "\n";
  }
  return text;
}

// `peer`, as `nick` in `room`, sends a message of `children` with the id
// `id`; returns the room's stanza id for it, read from its echo.
std::string Says(zelltest::Peer& peer, const std::string& room, const std::string& nick,
                 const std::string& id, const std::string& children) {
  auto sent =
      peer.SendRaw("<message to='" + room + "' type='groupchat' id='" + id + "'>" + children + "</message>");
  EXPECT_TRUE(sent) << sent.error();
  auto echo = e2eclient::WaitForPeer(peer, [&](const std::string& line) {
    return JsonField(line, "event") == "message" && JsonField(line, "from") == room + "/" + nick &&
           JsonField(line, "id") == id;
  });
  EXPECT_TRUE(echo) << echo.error();
  return echo ? e2eclient::AttributeOf(JsonField(*echo, "xml"), "stanza-id", "id") : std::string();
}

std::string SetSubject(const std::string& room, const std::string& text) {
  return "<message type='groupchat' to='" + room + "'><subject>" + text + "</subject></message>";
}

TEST(ScreenReader, WalksARoomWithAPrivateMessagePictureAndEdits) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    GTEST_SKIP() << "needs an X server (ZELL_TEST_SCREEN)";
  ASSERT_TRUE(qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  AccessibilityBus a11y;
  ASSERT_TRUE(a11y.Start(work.filePath(QStringLiteral("at-spi-bus.log"))));

  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  e2eclient::TrustBedCaInQt(*bed);
  auto images = e2eclient::StartImageServer(*bed, work.path());
  ASSERT_TRUE(images) << images.error();
  const std::string picture =
      "https://" + zelltest::Bed::ImagesDomain() + ":" + std::to_string(kImagePort) + "/zell.png";

  const std::string room = e2eclient::FreshRoom("spoken");
  auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*bob)->Join(room, "bob"));
  ASSERT_TRUE((*bob)->SendRaw(SetSubject(room, "rings and such")));
  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Joined(room); }));
  ASSERT_TRUE((*win)->SelectTab(room));
  auto tab = (*win)->Tab(room);

  // A message, corrected and reacted to; a private message; a picture; a
  // message its author took back.
  const std::string first =
      Says(**bob, room, "bob", "m1", "<body>**helo** all, see [the docs](https://example.test/docs)</body>");
  ASSERT_TRUE((*bob)->SendMessage(room + "/alice", "chat", "psst, *only* you"));
  ASSERT_TRUE((*bob)->SendMessage(room, "groupchat", "look " + picture));
  const std::string oops = Says(**bob, room, "bob", "m4", "<body>oops</body>");
  Says(**bob, room, "bob", "m5",
       "<body>**hello** all, see [the docs](https://example.test/docs)</body>"
       "<replace xmlns='urn:xmpp:message-correct:0' id='m1'/>");
  Says(**bob, room, "bob", "m6",
       "<reactions xmlns='urn:xmpp:reactions:0' id='" + first +
           "'><reaction>\xF0\x9F\x91\x8D</reaction></reactions>");
  Says(**bob, room, "bob", "m7", "<retract xmlns='urn:xmpp:message-retract:1' id='" + oops + "'/>");
  ASSERT_TRUE(WaitUntil([&] {
    return tab->Messages.size() == 4 && !tab->Messages[2].Image.Empty() &&
           tab->Messages[0].More.Get().Edited.isValid() && tab->Messages[0].More.Get().Reactions && tab->Messages[3].Retracted;
  })) << tab->Messages.size()
      << " rows";
  ASSERT_EQ((*win)->Rows(*tab), 4);

  auto walked = WalkThisApplication();
  ASSERT_TRUE(walked) << walked.error();
  const std::vector<Node>& nodes = *walked;
  SCOPED_TRACE(Dump(nodes));

  // What the user works with, by role and name. Each new named part of the
  // window adds its row here.
  const struct {
    const char* role;
    std::string name;
  } named[] = {
      {"list", "Messages"},
      {"text", "Message"},
      {"push button", "Send"},
      {"page tab list", tab->Jid.Local()},
      {"list", "Occupants"},
  };
  for (const auto& part : named) {
    EXPECT_TRUE(FindNode(nodes, part.role, part.name)) << part.role << " \"" << part.name << "\"";
  }
  // The tab list is said by its shown tab; the tabs as a whole by their name.
  const std::optional<int> tabList = FindNode(nodes, "page tab list", named[3].name);
  ASSERT_TRUE(tabList);
  EXPECT_EQ(nodes[static_cast<std::size_t>(nodes[static_cast<std::size_t>(*tabList)].parent)].name,
            "Conversations");

  const std::optional<int> list = FindNode(nodes, "list", "Messages");
  ASSERT_TRUE(list);
  EXPECT_EQ(nodes[static_cast<std::size_t>(*list)].description, "Subject: rings and such");
  const auto at = [&](int row) {
    return zell::ShortSentTime(tab->Messages[static_cast<std::size_t>(row)]).toStdString();
  };
  const std::string rows[] = {
      "bob, " + at(0) + ": hello all, see the docs; edited; reactions: \xF0\x9F\x91\x8D 1",
      "private message from bob, " + at(1) + ": psst, only you",
      "bob, " + at(2) + ": look " + picture + "; picture from " + zelltest::Bed::ImagesDomain(),
      "bob, " + at(3) + ": message retracted",
  };
  const std::vector<const Node*> items = ChildrenOf(nodes, *list);
  ASSERT_EQ(items.size(), std::size(rows));
  for (std::size_t row = 0; row < std::size(rows); ++row) {
    EXPECT_EQ(items[row]->role, "list item");
    EXPECT_EQ(items[row]->name, rows[row]);
  }
  EXPECT_EQ(items[1]->description, zell::kPrivateMessage);
  EXPECT_NE(nodes[static_cast<std::size_t>(*list)].states.find("focusable"), std::string::npos);

  // The room's creator moderates and comes first; each occupant is said
  // with its role.
  const std::optional<int> occupants = FindNode(nodes, "list", "Occupants");
  ASSERT_TRUE(occupants);
  const std::vector<const Node*> people = ChildrenOf(nodes, *occupants);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_TRUE(people[0]->name.starts_with("bob, moderator")) << people[0]->name;
  EXPECT_TRUE(people[1]->name.starts_with("alice, participant")) << people[1]->name;
}

}  // namespace
