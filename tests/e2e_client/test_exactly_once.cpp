// Every room message shown exactly once across reconnects, against the real
// server: a rejoin replays the room's history without adding rows; a server
// killed in the middle of a long run of numbered messages and restarted on
// its data leaves every number in the tab once, in order, with each mention
// notified once; a catch-up cut short by its bound says so in the tab.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <unistd.h>

#include "support/client_window.h"
#include "support/output_capture.h"
#include "support/room_test.h"
#include "support/widgets.h"

namespace {

using namespace std::chrono_literals;
using e2eclient::Count;
using e2eclient::ClientWindow;
using e2eclient::WaitForPeer;
using e2eclient::WaitUntil;
using zelltest::JsonField;
using zelltest::JsonQuote;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The body of numbered message `i` as the peer's "numbered" command writes it.
std::string Numbered(int i, int every) {
  return "n" + std::to_string(i) + (i % every == 0 ? " alice" : "");
}

class ExactlyOnce : public e2eclient::RoomTest {
 protected:
  ExactlyOnce() : RoomTest("once") {}

  void Open(zell::CatchUpLimits limits = {}) {
    // A rejoin after an orderly end follows a short session: a short pause
    // before it.
    OpenRoomWindow({.catchUp = limits, .pacing = {.firstDelay = 50ms}}, false);
  }

  // The rows of the tab, in order: bob's bodies, and the notices (no author).
  std::vector<std::string> BobRows() const {
    std::vector<std::string> out;
    for (const auto& m : tab_->Messages) {
      if (m.Author == "bob") out.push_back(m.Content);
    }
    return out;
  }
  std::vector<std::string> Notices() const {
    std::vector<std::string> out;
    for (const auto& m : tab_->Messages) {
      if (m.Author.empty()) out.push_back(m.Content);
    }
    return out;
  }

  // How often the room's mention notification carried each body.
  std::map<std::string, int> MentionsNotified() const {
    std::map<std::string, int> out;
    for (const auto& call : Notifications()) {
      if (call.summary.toStdString() == "Mentioned in " + room_) ++out[call.body.toStdString()];
    }
    return out;
  }

  // The room's archive in order, read by `peer` (slow for long archives:
  // Prosody's file store reads the whole archive for each page).
  std::vector<std::string> Archive(zelltest::Peer& peer, bool lastOnly = false) {
    peer.Send(zelltest::JsonObject(
        {{"cmd", JsonQuote("archive")}, {"room", JsonQuote(room_)}, {"last_only", lastOnly ? "true" : "false"}}));
    auto got = WaitForPeer(peer, [](const std::string& l) { return JsonField(l, "event") == "archive"; }, 60s);
    EXPECT_TRUE(got) << got.error();
    return got ? Lines(JsonField(*got, "bodies")) : std::vector<std::string>{};
  }

  bool SendNumbered(zelltest::Peer& peer, int first, int last, int every) {
    return peer.Send(zelltest::JsonObject({{"cmd", JsonQuote("numbered")},
                                          {"to", JsonQuote(room_)},
                                          {"first", std::to_string(first)},
                                          {"last", std::to_string(last)},
                                          {"mention", JsonQuote("alice")},
                                          {"every", std::to_string(every)}}));
  }

  // Seconds from the server's restart, and from the answer "Yes", to the
  // rejoin.
  struct Rejoin {
    double fromRestart = 0, fromYes = 0;
    QDateTime yes;  // when "Yes" was answered
  };

  // Kills the server once the tab shows `rows` of bob's messages, answers
  // the disconnected dialog only after `whileAway` runs on the restarted
  // server, and waits for the catch-up of the rejoin.
  Rejoin KillRestartAndRejoin(std::size_t rows, zelltest::OutputCapture& out,
                              const std::function<void()>& whileAway) {
    EXPECT_TRUE(WaitUntil([&] { return tab_->Messages.size() >= rows; }, 60s)) << tab_->Messages.size() << " rows";
    EXPECT_TRUE(bed_->KillServer());
    QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
    EXPECT_NE(box, nullptr) << "no disconnected dialog";
    auto restarted = bed_->RestartServer();
    EXPECT_TRUE(restarted) << restarted.error();
    const auto restartedAt = Clock::now();
    whileAway();
    const auto yesAt = Clock::now();
    const QDateTime yes = QDateTime::currentDateTimeUtc();
    if (box != nullptr) {
      EXPECT_TRUE(zelltest::ClickButton(*box, QStringLiteral("Yes")));
    }
    EXPECT_TRUE(WaitUntil([&] { return Count(out.StdoutLines(), "joined muc 1/1") == 2; }, 30s)) << out.Stdout();
    const Rejoin rejoined{Seconds(Clock::now() - restartedAt), Seconds(Clock::now() - yesAt), yes};
    EXPECT_TRUE(WaitUntil([&] { return Count(e2eclient::ClientLogLines(out), "Caught up " + room_) == 1; }, 60s))
        << out.Stdout();
    return rejoined;
  }

  // Five messages, one a mention; the session ends (`end`, answering the
  // dialog if one comes); the room replays them as its history on the
  // rejoin; one more follows. No row and no notification is repeated.
  void RejoinAddsNoRows(const std::function<void()>& end) {
    auto bob = Bob();
    ASSERT_NE(bob, nullptr);
    zelltest::OutputCapture out;
    Open();
    const std::vector<std::string> said = {"one", "two alice", "three", "four", "five"};
    for (const auto& body : said) ASSERT_TRUE(bob->SendMessage(room_, "groupchat", body));
    ASSERT_TRUE(WaitUntil([&] { return tab_->Messages.size() == said.size(); })) << tab_->Messages.size();

    end();
    ASSERT_TRUE(WaitUntil([&] {
      if (auto* box = zelltest::VisibleTopLevel<QMessageBox>(zell::kConfirmationDialog)) {
        zelltest::ClickButton(*box, QStringLiteral("Yes"));
      }
      return Count(e2eclient::ClientLogLines(out), "Caught up " + room_) == 1;
    })) << out.Stdout();
    ASSERT_TRUE(bob->SendMessage(room_, "groupchat", "six"));
    ASSERT_TRUE(WaitUntil([&] { return !BobRows().empty() && BobRows().back() == "six"; })) << BobRows().size();
    out.Stop();

    std::vector<std::string> expected = said;
    expected.push_back("six");
    EXPECT_EQ(BobRows(), expected);
    EXPECT_TRUE(Notices().empty());
    WaitUntil([&] { return !MentionsNotified().empty(); }, 5s);
    EXPECT_EQ(MentionsNotified(), (std::map<std::string, int>{{"two alice", 1}}));
    // The replayed stanzas still wrote their lines: one per stanza received.
    EXPECT_GT(Count(out.StdoutLines(), "groupchat " + room_ + "/bob"), static_cast<long>(expected.size()));
  }

};

TEST_F(ExactlyOnce, RejoinAfterOrderlyEndAddsNoRows) {
  RejoinAddsNoRows([&] { ASSERT_TRUE(bed_->Shell("c2s:close('" + zelltest::Bed::Jid("user1") + "')")); });
}

TEST_F(ExactlyOnce, ThousandsOfMessagesAcrossAKilledServer) {
  constexpr int kTotal = 5000;
  constexpr int kEvery = 250;  // every 250th mentions alice
  constexpr int kAway = 300;   // sent after the restart before the client reconnects
  auto first = Bob();
  ASSERT_NE(first, nullptr);
  zelltest::OutputCapture out;
  Open();
  ASSERT_TRUE(SendNumbered(*first, 1, kTotal, kEvery));

  int resumedAt = 0;
  std::unique_ptr<zelltest::Peer> second;
  const Rejoin rejoined = KillRestartAndRejoin(kTotal / 2, out, [&] {
    // Bob comes back and goes on after the last message the room kept.
    second = Bob();
    ASSERT_NE(second, nullptr);
    const auto last = Archive(*second, true);
    ASSERT_EQ(last.size(), 1u);
    resumedAt = std::atoi(last[0].c_str() + 1) + 1;
    ASSERT_GT(resumedAt, 1);
    ASSERT_TRUE(SendNumbered(*second, resumedAt, kTotal, kEvery));
    const int away = (resumedAt + kAway) / 100 * 100;
    ASSERT_TRUE(WaitForPeer(*second, [&](const std::string& l) {
      return JsonField(l, "event") == "numbered_progress" && std::atoi(JsonField(l, "echoed").c_str()) >= away;
    }, 60s));
  });
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(WaitForPeer(*second, [](const std::string& l) { return JsonField(l, "event") == "numbered"; }, 120s));
  const std::string lastBody = Numbered(kTotal, kEvery);
  ASSERT_TRUE(WaitUntil([&] { return !BobRows().empty() && BobRows().back() == lastBody; }, 60s))
      << BobRows().size() << " rows, last " << (BobRows().empty() ? "" : BobRows().back());

  std::vector<std::string> expected;
  for (int i = 1; i <= kTotal; ++i) expected.push_back(Numbered(i, kEvery));
  const auto rows = BobRows();
  std::map<std::string, int> shown;
  for (const auto& r : rows) ++shown[r];
  long duplicated = 0;
  for (const auto& [body, n] : shown) duplicated += n - 1;
  EXPECT_EQ(duplicated, 0);
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(Notices().empty()) << Notices().front();
  std::map<std::string, int> mentions;
  for (int i = kEvery; i <= kTotal; i += kEvery) mentions[Numbered(i, kEvery)] = 1;
  // Notifications travel over the session bus after their rows are shown.
  WaitUntil([&] { return MentionsNotified().size() >= mentions.size(); }, 5s);
  EXPECT_EQ(MentionsNotified(), mentions);
  std::string caughtUp;
  for (const auto& l : e2eclient::ClientLogLines(out)) {
    if (l.starts_with("Caught up ")) caughtUp = l;
  }
  std::printf(
      "[ figures ] expected %d, shown %zu, duplicated %ld, mentions notified %zu; bob resumed at %d after the "
      "restart; restart to rejoined %.2f s (about %d sent meanwhile), \"Yes\" to rejoined %.2f s\n[ figures ] %s\n",
      kTotal, rows.size(), duplicated, MentionsNotified().size(), resumedAt, rejoined.fromRestart, kAway,
      rejoined.fromYes, caughtUp.c_str());
  out.Stop();
}

TEST_F(ExactlyOnce, CatchUpCutShortByItsBoundSaysSoInTheTab) {
  auto bob = Bob();
  ASSERT_NE(bob, nullptr);
  zelltest::OutputCapture out;
  Open({.maxMessages = 30, .pageSize = 10});
  ASSERT_TRUE(bob->SendMessage(room_, "groupchat", "before"));
  ASSERT_TRUE(WaitUntil([&] { return tab_->Messages.size() == 1; }));

  std::unique_ptr<zelltest::Peer> back;
  const Rejoin rejoined = KillRestartAndRejoin(1, out, [&] {
    back = Bob();
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(SendNumbered(*back, 1, 100, 1000));
    ASSERT_TRUE(WaitForPeer(*back, [](const std::string& l) { return JsonField(l, "event") == "numbered"; }, 60s));
  });
  ASSERT_TRUE(WaitUntil([&] { return !Notices().empty(); }));
  out.Stop();
  // The first 30 after the last one seen, then the notice, then the
  // room's recent history, which the join brought.
  const auto rows = BobRows();
  ASSERT_GE(rows.size(), 31u);
  EXPECT_EQ(rows[0], "before");
  for (int i = 1; i <= 30; ++i) {
    EXPECT_EQ(rows[static_cast<std::size_t>(i)], "n" + std::to_string(i));
    // Fetched after the rejoin, shown as sent before it: the archive's stamp.
    const QDateTime sent = tab_->Messages[static_cast<std::size_t>(i)].Sent;
    EXPECT_TRUE(sent.isValid() && sent <= rejoined.yes) << i << ": " << sent.toString().toStdString();
  }
  EXPECT_EQ(rows.back(), "n100");
  EXPECT_EQ(Notices(), std::vector<std::string>{
                           "Not every message sent while disconnected was fetched: the catch-up stops at 30"});
  EXPECT_EQ(tab_->Messages[31].Author, "");  // the notice sits where the gap is
}

// Restarts the shared bed with ejabberd, so it comes last.
TEST_F(ExactlyOnce, RejoinAddsNoRowsOnEjabberd) {
  if (access("/usr/sbin/ejabberdctl", X_OK) != 0) GTEST_SKIP() << "ejabberd is not installed";
  bed_ = e2eclient::SharedBed({.server = "ejabberd"});
  ASSERT_NE(bed_, nullptr);
  // The client ends its own stream; a reconnect follows, asked or not.
  RejoinAddsNoRows([&] { win_->Session()->Close(); });
}

}  // namespace
