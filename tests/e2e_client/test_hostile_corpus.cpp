// A table of hostile messages from room occupants, through the real server
// into the real window: the process stays up and joined (also after a
// rejoin, with a room whose history holds a poison message), its memory
// stays under a stated bound, no request leaves that the table does not
// allow, and each message is shown or dropped as the table says.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "pictures/fetch_limits.h"
#include "support/client_window.h"
#include "support/output_capture.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::Count;
using e2eclient::ClientWindow;
using e2eclient::WaitUntil;

using e2eclient::kImagePort;
using e2eclient::StartImageServer;
// The most the corpus may add to the process's peak resident memory.
constexpr long kMemoryBoundBytes = 96L * 1024 * 1024;

std::string Link(const std::string& path) {
  return "https://" + zelltest::Bed::ImagesDomain() + ":" + std::to_string(kImagePort) + path;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// A room message with this id and body text, and any extra children.
std::string RoomMessage(const std::string& room, const std::string& id, const std::string& body,
                        const std::string& extra = {}) {
  return "<message type='groupchat' to='" + room + "' id='" + id + "'><body>" + Escaped(body) + "</body>" + extra +
         "</message>";
}

enum class Fate { Shown, Dropped };

struct Row {
  std::string name;
  std::string id;
  std::string stanza;
  Fate fate;
  // Paths of the image server the row may ask for, and how often at most.
  std::map<std::string, int> requests{};
  // Paths whose picture must be shown, with the picture's own size.
  std::map<std::string, QSize> pictures{};
};

std::vector<Row> Corpus(const std::string& room) {
  std::vector<Row> rows;
  auto add = [&](std::string name, const std::string& body, Fate fate, std::map<std::string, int> requests = {},
                 std::map<std::string, QSize> pictures = {}, const std::string& extra = {}) {
    const std::string id = "hostile-" + std::to_string(rows.size());
    rows.push_back({std::move(name), id, RoomMessage(room, id, body, extra), fate, std::move(requests),
                    std::move(pictures)});
  };
  add("heading with styles", "# a **b** c", Fate::Shown);
  add("code in a heading", "## x `y` z", Fate::Shown);
  add("markdown image", "![p](" + Link("/hostile/md.png") + ")", Fate::Shown);
  add("raw html", "<img src=\"" + Link("/hostile/html.png") + "\"> <b>x</b> <script>alert(1)</script>",
      Fate::Shown);
  add("file and javascript links", Link("/plain") + " file:///etc/hostname.png javascript:alert(1)//x.png",
      Fate::Shown);
  add("picture bomb", "look " + Link("/hostile/bomb.png"), Fate::Shown, {{"/hostile/bomb.png", 1}},
      {{"/hostile/bomb.png", QSize(8000, 8000)}});
  for (int i = 1; i <= 6; ++i) {
    const std::string path = "/hostile/trickle" + std::to_string(i) + ".png";
    add("trickle " + std::to_string(i), "slow " + Link(path), Fate::Shown, {{path, 1}});
  }
  add("picture after the trickles", "fine " + Link("/zell.png"), Fate::Shown, {{"/zell.png", 1}},
      {{"/zell.png", QSize(320, 200)}});
  add("over the size cap", "big " + Link("/hostile/huge.png"), Fate::Shown, {{"/hostile/huge.png", 1}});
  add("redirect loop", "loop " + Link("/hostile/loop.png"), Fate::Shown, {{"/hostile/loop.png", 4}});
  add("redirect to a file", "file " + Link("/hostile/to-file.png"), Fate::Shown, {{"/hostile/to-file.png", 1}});
  add("redirect down to http", "down " + Link("/hostile/to-http.png"), Fate::Shown, {{"/hostile/to-http.png", 1}});
  add("page instead of a picture", "page " + Link("/hostile/page.png"), Fate::Shown, {{"/hostile/page.png", 1}});
  {
    std::string many;
    for (int i = 0; i < 2000; ++i) many += (i ? " " : "") + Link("/hostile/many" + std::to_string(i) + ".png");
    add("2,000 links", many, Fate::Shown, {{"/hostile/many1999.png", 1}});
  }
  for (int i = 1; i <= 5; ++i) {
    add("host that does not resolve " + std::to_string(i), "gone https://nohost.example.test/p" + std::to_string(i) + ".png",
        Fate::Shown);
  }
  add("10,000-deep markdown", std::string(10000, '>') + " deep", Fate::Shown);
  // Markdown whose reading grows with the square of its spans, entities or
  // list items, 64 KB each.
  for (const auto& [name, unit] : std::vector<std::pair<std::string, std::string>>{
           {"emphasis marks", "*a"},
           {"code spans", "`a` b "},
           {"entities", "&amp;"},
           {"list items", "- x\n"},
           {"lists in lists", "1. + "},
       }) {
    std::string body;
    while (body.size() < 64 * 1024) body += unit;
    add("64 KB of " + name, body, Fate::Shown);
  }
  // The server re-serialises the id with a raw line break, which attribute
  // normalisation reads as a space; either way no line may be forged.
  add("forged output line in the id", "id", Fate::Shown);
  rows.back().stanza = RoomMessage(room, "forged&#10;joined muc 9/9", "id");
  rows.back().id = "forged joined muc 9/9";
  // As many as the server's stanza size limit lets through.
  add("30,000 empty bodies", "x", Fate::Shown, {}, {}, [] {
    std::string bodies;
    for (int i = 0; i < 30000; ++i) bodies += "<body/>";
    return bodies;
  }());
  add("absurd fallback offsets", "poison", Fate::Dropped, {}, {},
      "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='0' end='9223372036854775808'/>"
      "</fallback>");
  add("reply without its namespace", "poison", Fate::Dropped, {}, {}, "<reply id='r1' to='" + room + "/bob'/>");
  // Over the stream parser's limits: skipped whole, the stream goes on.
  for (int depth : {33, 10000}) {
    std::string nested;
    for (int i = 0; i < depth; ++i) nested += "<x>";
    for (int i = 0; i < depth; ++i) nested += "</x>";
    add("nested " + std::to_string(depth) + " deep", "deep", Fate::Dropped, {}, {}, nested);
  }
  {
    add("65 attributes", "many", Fate::Dropped);
    std::string attributes;
    for (int i = 0; i < 65; ++i) attributes += " a" + std::to_string(i) + "='x'";
    rows.back().stanza = "<message type='groupchat' to='" + room + "' id='" + rows.back().id + "'" + attributes +
                         "><body>many</body></message>";
  }
  return rows;
}


std::map<std::string, int> RequestsSeen(const QString& dir) {
  std::map<std::string, int> seen;
  std::ifstream log((dir + QStringLiteral("/requests.log")).toStdString());
  for (std::string line; std::getline(log, line);) ++seen[line];
  return seen;
}

long StatusField(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

bool Shows(const zell::MucTab& tab, const std::string& id) {
  return std::any_of(tab.Messages.begin(), tab.Messages.end(), [&](const zell::Message& m) { return m.ID == id; });
}

// Bodies that cost the window the most to show, each as long as the server
// lets a stanza be (some 200 KB once escaped and wrapped).
std::vector<std::pair<std::string, std::string>> HeavyBodies() {
  constexpr std::size_t kBytes = 200'000;
  std::string links;
  for (int i = 0; links.size() < kBytes - 40; ++i) links += (i ? " " : "") + Link("/heavy/" + std::to_string(i));
  std::string lines;
  while (lines.size() < kBytes) lines += "x\n";
  std::string prose;
  while (prose.size() < kBytes) prose += "word word word word word word\n";
  return {{"8,000 links", links},
          {"one 200 KB word", std::string(kBytes, 'a')},
          {"one 200 KB link", Link("/" + std::string(kBytes, 'a'))},
          {"100,000 short lines", lines},
          {"200 KB of prose", prose}};
}

// Tells when a widget is painted while `shown` holds.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget& widget, std::function<bool()> shown) : shown_(std::move(shown)) { widget.installEventFilter(this); }
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && shown_()) painted = true;
    return false;
  }

 private:
  std::function<bool()> shown_;
};

// How long a key typed into the entry takes to be drawn, queued behind
// whatever the UI thread has to do at the moment.
std::chrono::milliseconds KeyPressDrawn(ClientWindow& win) {
  QPlainTextEdit& entry = win.Entry();
  const qsizetype before = entry.toPlainText().size();
  PaintWatch watch(*entry.viewport(), [&] { return entry.toPlainText().size() > before; });
  const auto start = std::chrono::steady_clock::now();
  QCoreApplication::postEvent(&entry, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
  QCoreApplication::postEvent(&entry, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
  WaitUntil([&] { return watch.painted; }, 120s);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// The longest a key press waited to be drawn, typing one key after another
// until `done` holds and for a moment after, while the window shows it.
std::chrono::milliseconds SlowestKeyPress(ClientWindow& win, const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds slowest{0};
  std::optional<Clock::time_point> doneAt;
  for (const auto start = Clock::now(); Clock::now() - start < 120s;) {
    slowest = std::max(slowest, KeyPressDrawn(win));
    if (!doneAt && done()) doneAt = Clock::now();
    if (doneAt && Clock::now() - *doneAt > 300ms) break;
  }
  win.Entry().clear();
  return slowest;
}

TEST(HostileCorpus, WindowAnswersAKeyAfterEachHeavyBody) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("heavy");
  auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*bob)->Join(room, "bob"));
  zelltest::OutputCapture out;
  auto win = ClientWindow::Open({.rooms = {room}});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Joined(room); }));
  auto tab = (*win)->Tab(room);
  ASSERT_TRUE(tab);
  ASSERT_TRUE((*win)->SelectTab(room));
  int n = 0;
  for (const auto& [name, body] : HeavyBodies()) {
    const std::string id = "heavy-" + std::to_string(n++);
    ASSERT_TRUE((*bob)->SendRaw(RoomMessage(room, id, body))) << name;
    EXPECT_LT(SlowestKeyPress(**win, [&] { return Shows(*tab, id); }), 1000ms) << name;
    EXPECT_TRUE(Shows(*tab, id)) << name << " did not show";
  }
  out.Stop();
}

TEST(HostileCorpus, WindowStaysUpJoinedAndBounded) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  QTemporaryDir served;
  ASSERT_TRUE(served.isValid());
  auto images = StartImageServer(*bed, served.path());
  ASSERT_TRUE(images) << images.error();

  const std::string room = e2eclient::FreshRoom("hostile");
  const std::string poisoned = e2eclient::FreshRoom("poisoned");
  auto bob = zelltest::Peer::Start(*bed, {.user = "user2"});
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*bob)->Join(room, "bob"));
  ASSERT_TRUE((*bob)->Join(poisoned, "bob"));
  // The poisoned room's history: a message that does not decode, then a
  // good one. Every join replays both.
  ASSERT_TRUE((*bob)->SendRaw(RoomMessage(poisoned, "poison-1", "poison", "<reply id='r1' to='" + poisoned + "/x'/>")));
  ASSERT_TRUE((*bob)->SendMessage(poisoned, "groupchat", "history"));
  // An occupant whose nickname address preparation refuses.
  const std::string oddNick = "\xE1\x84\x80";  // U+1100
  auto odd = zelltest::Peer::Start(*bed, {.user = "user3"});
  ASSERT_TRUE(odd) << odd.error();
  ASSERT_TRUE((*odd)->Join(room, oddNick));

  zelltest::OutputCapture out;
  // The rejoin at the end follows a short session: a short pause before it.
  auto win = ClientWindow::Open({.rooms = {room, poisoned}, .pacing = {.firstDelay = 50ms}});
  ASSERT_TRUE(win) << win.error();
  zell::ImageFetchLimits limits;
  limits.stallTimeoutMs = 5000;
  limits.deadlineMs = 10000;
  limits.rateWindowMs = 1000;
  limits.minBytesPerSecond = 1000;
  (*win)->State().pictures.SetLimits(limits);
  auto joins = [&] { return Count(out.StdoutLines(), "joined muc 2/2"); };
  ASSERT_TRUE(WaitUntil([&] { return joins() == 1; })) << out.Stdout();
  auto tab = (*win)->Tab(room);
  auto poisonedTab = (*win)->Tab(poisoned);
  ASSERT_TRUE(tab && poisonedTab);
  ASSERT_TRUE((*win)->SelectTab(room));
  const long residentBefore = StatusField("VmRSS");

  const std::vector<Row> rows = Corpus(room);
  for (const Row& row : rows) ASSERT_TRUE((*bob)->SendRaw(row.stanza)) << row.name;
  ASSERT_TRUE((*odd)->SendRaw(RoomMessage(room, "odd-room", "from an odd nick")));
  ASSERT_TRUE((*odd)->SendRaw("<message type='chat' to='" + room + "/alice' id='odd-private'><body>psst</body></message>"));

  // The process is alive and the session serves the room: a last message
  // after the corpus shows, in both rooms.
  auto canary = [&](const std::string& text) {
    for (const std::string& r : {room, poisoned}) {
      auto sent = (*bob)->SendMessage(r, "groupchat", text);
      EXPECT_TRUE(sent) << sent.error();
      auto t = (*win)->Tab(r);
      EXPECT_TRUE(WaitUntil([&] {
        return std::any_of(t->Messages.begin(), t->Messages.end(), [&](const zell::Message& m) { return m.Content == text; });
      }, 60s)) << text << " did not show in " << r;
    }
  };
  canary("canary after the corpus");
  for (const Row& row : rows) {
    EXPECT_EQ(Shows(*tab, row.id), row.fate == Fate::Shown) << row.name;
  }
  // A message of many bodies is one row.
  for (const Row& row : rows) {
    if (row.name != "30,000 empty bodies") continue;
    EXPECT_EQ(std::count_if(tab->Messages.begin(), tab->Messages.end(), [&](const zell::Message& m) { return m.ID == row.id; }),
              1);
  }
  EXPECT_FALSE(Shows(*tab, "odd-room"));
  EXPECT_FALSE(Shows(*tab, "odd-private"));
  EXPECT_FALSE(Shows(*poisonedTab, "poison-1"));
  EXPECT_TRUE(std::any_of(poisonedTab->Messages.begin(), poisonedTab->Messages.end(),
                          [](const zell::Message& m) { return m.Content == "history"; }));

  // Pictures: the ones the table shows arrive, at most at the list's width;
  // every download ends.
  for (const Row& row : rows) {
    for (const auto& [path, own] : row.pictures) {
      const auto record = std::find_if(tab->Messages.begin(), tab->Messages.end(),
                                       [&](const zell::Message& m) { return m.ID == row.id; });
      ASSERT_NE(record, tab->Messages.end()) << row.name;
      EXPECT_TRUE(WaitUntil([&] { return !record->Image.Empty(); }, 30s)) << row.name << ": no picture";
      EXPECT_EQ(record->Image.Own, own) << row.name;
      // Decoded at the width it shows, never at its own size.
      EXPECT_LE(record->Image.Picture.width(), std::min(own.width(), (*win)->Window().width())) << row.name;
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return (*win)->State().pictures.Running() == 0; }, 30s))
      << (*win)->State().pictures.Running() << " downloads still running";

  // No request the table does not allow.
  std::map<std::string, int> allowed;
  for (const Row& row : rows) {
    for (const auto& [path, most] : row.requests) allowed[path] += most;
  }
  for (const auto& [path, count] : RequestsSeen(served.path())) {
    ASSERT_TRUE(allowed.contains(path)) << "request for " << path;
    EXPECT_LE(count, allowed[path]) << path;
  }
  // The host that does not resolve was looked up once for five links.
  std::ifstream dns(bed->Dir() + "/dnsmasq.log");
  int lookups = 0;
  for (std::string line; std::getline(dns, line);) lookups += line.find("query[A] nohost.example.test ") != std::string::npos;
  EXPECT_LE(lookups, 1);

  // One line per dropped stanza; output lines are not forged.
  const std::vector<std::string> lines = out.StdoutLines();
  EXPECT_EQ(Count(lines, "dropped message from \"" + room + "/bob\""), 2);
  // At least the 33-deep one and the attributes; the server may drop the
  // 10,000-deep one itself.
  EXPECT_GE(Count(lines, "skipped message from \"" + room + "/bob\""), 2);
  EXPECT_GE(Count(lines, "dropped presence from \"" + room + "/" + oddNick + "\""), 1);
  EXPECT_EQ(Count(lines, "joined muc 9/9"), 0);

  const long peakGrowth = StatusField("VmHWM") - residentBefore;
  EXPECT_LT(peakGrowth, kMemoryBoundBytes) << "peak resident memory grew by " << peakGrowth / (1024 * 1024) << " MiB";
  std::printf("hostile corpus: peak resident memory +%ld MiB, pictures held %lld KiB\n", peakGrowth / (1024 * 1024),
              static_cast<long long>((*win)->State().pictures.PictureBytes() / 1024));

  // A rejoin, as after a reconnect: both rooms again, the poisoned history
  // replayed, and the session still serves.
  auto closed = bed->Shell("c2s:close('" + zelltest::Bed::Jid("user1") + "')");
  ASSERT_TRUE(closed) << closed.error();
  ASSERT_TRUE(WaitUntil([&] { return joins() == 2; }, 60s)) << out.Stdout();
  canary("canary after the rejoin");
  EXPECT_TRUE((*win)->Joined(room));
  EXPECT_TRUE((*win)->Joined(poisoned));
  out.Stop();
}

}  // namespace
