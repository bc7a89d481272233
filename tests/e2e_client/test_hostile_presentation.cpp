// What the window shows when occupants and rooms push it, against the real
// server: a flood of mentions is a handful of notifications with short
// bodies while the window keeps answering keys, and a room without an
// archive whose join history does not reach back to the tab's last message
// says that messages are missing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <vector>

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

// How long the window takes to take in a key press posted to `widget`, as
// the user's would be: queued behind whatever the UI thread has to do.
qint64 KeyAnswerMs(QWidget& widget) {
  QElapsedTimer clock;
  clock.start();
  QCoreApplication::postEvent(
      &widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
  // The event's turn has come once a later zero-time step runs.
  bool answered = false;
  QMetaObject::invokeMethod(
      &widget, [&] { answered = true; }, Qt::QueuedConnection);
  while (!answered && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return clock.elapsed();
}

class HostilePresentation : public e2eclient::RoomTest {
 protected:
  HostilePresentation() : RoomTest("present") {}

  void Open(zell::NoticeLimits notices = {.interval = 0ms}) {
    OpenRoomWindow({.notices = notices, .pacing = {.firstDelay = 50ms}});
  }

  bool SendNumbered(zelltest::Peer& peer, int first, int last, int every) {
    return peer.Send(zelltest::JsonObject({{"cmd", JsonQuote("numbered")},
                                           {"to", JsonQuote(room_)},
                                           {"first", std::to_string(first)},
                                           {"last", std::to_string(last)},
                                           {"mention", JsonQuote("alice")},
                                           {"every", std::to_string(every)}}));
  }

  std::vector<testsupport::Notification> RoomNotifications(std::size_t from) const {
    auto calls = Notifications();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(from, calls.size())));
    return calls;
  }

  // The rows of the tab: bodies, and the notices (no author) as they are.
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (const auto& m : tab_->Messages) out.push_back(m.Content);
    return out;
  }
  std::vector<std::string> Notices() const {
    std::vector<std::string> out;
    for (const auto& m : tab_->Messages) {
      if (m.Author.empty()) out.push_back(m.Content);
    }
    return out;
  }

};

// 5,000 messages that each mention alice: every one is shown, the room
// stays joined, the desktop gets a notification per interval at most, the
// last one counting them all, and the window answers keys meanwhile. A
// long mention afterwards is notified with a cut body.
TEST_F(HostilePresentation, MentionFloodIsAFewNotificationsAndTheWindowAnswers) {
  constexpr int kTotal = 5000;
  constexpr auto kInterval = 500ms;
  auto bob = Bob();
  ASSERT_NE(bob, nullptr);
  Open({.interval = kInterval});
  const std::size_t before = Notifications().size();
  QElapsedTimer flood;
  flood.start();
  ASSERT_TRUE(SendNumbered(*bob, 1, kTotal, 1));
  std::vector<qint64> answers;
  while (tab_->Messages.size() < static_cast<std::size_t>(kTotal) && flood.elapsed() < 120000) {
    answers.push_back(KeyAnswerMs(win_->Entry()));
    WaitUntil([] { return false; }, 100ms);
  }
  ASSERT_EQ(tab_->Messages.size(), static_cast<std::size_t>(kTotal));
  const qint64 floodMs = flood.elapsed();
  EXPECT_TRUE(win_->Joined(room_));
  const std::string mentionTitle = "Mentioned in " + room_;
  const std::string last = std::to_string(kTotal) + " mentions in " + room_;
  EXPECT_TRUE(WaitUntil(
      [&] {
        auto calls = RoomNotifications(before);
        return !calls.empty() && calls.back().summary.toStdString() == last;
      },
      10s))
      << RoomNotifications(before).size() << " notifications";
  const auto calls = RoomNotifications(before);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().summary.toStdString(), mentionTitle);
  // One at the start, one per interval the flood lasted, one at its end.
  EXPECT_LE(calls.size(), static_cast<std::size_t>(2 + floodMs / kInterval.count() + 1)) << floodMs << " ms";
  for (std::size_t i = 1; i < calls.size(); ++i)
    EXPECT_NE(calls[i].replacesId, 0u) << i << " did not replace";
  std::sort(answers.begin(), answers.end());
  ASSERT_FALSE(answers.empty());
  EXPECT_LT(answers[answers.size() / 2], 100) << "median key answer";
  EXPECT_LT(answers.back(), 1000) << "slowest key answer";
  std::printf(
      "[ figures ] %d mentions in %lld ms: %zu notifications; key answers median %lld ms, slowest %lld ms\n",
      kTotal, static_cast<long long>(floodMs), calls.size(),
      static_cast<long long>(answers[answers.size() / 2]), static_cast<long long>(answers.back()));

  // The burst is over once an interval passes quietly: a long mention is a
  // first again, with its body cut.
  WaitUntil([] { return false; }, 2 * kInterval);
  const std::size_t beforeLong = Notifications().size();
  ASSERT_TRUE(bob->SendMessage(room_, "groupchat", "alice " + std::string(5000, 'z')));
  ASSERT_TRUE(WaitUntil([&] { return Notifications().size() > beforeLong; }));
  const auto longOne = Notifications()[beforeLong];
  EXPECT_EQ(longOne.summary.toStdString(), mentionTitle);
  EXPECT_EQ(longOne.replacesId, 0u) << "a new burst's first stands beside the last one";
  EXPECT_EQ(longOne.body.size(), 301) << "cut to 300 characters and an ellipsis";
}

// A room that offers no archive: the messages said while alice was away
// reach her only through the join history (Prosody's last 20). When it
// overlaps what the tab showed, nothing is missing; when it does not, the
// tab says so where the gap is, with the catch-up's own words.
TEST_F(HostilePresentation, RoomWithoutArchiveTellsOfAGapInItsHistory) {
  struct Case {
    int away;  // messages said while away
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {5, {}},
      {100, {"Not every message sent while disconnected was fetched: the catch-up stops at 20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.away);
    room_ = e2eclient::FreshRoom("no-archive");
    auto bob = Bob();
    ASSERT_NE(bob, nullptr);
    // The bed archives every room; this one stops saying so, which is all
    // the client goes by.
    auto off = bed_->Shell(
        ">prosody.hosts['" + zelltest::Bed::MucDomain() +
        "'].events.add_handler('muc-disco#info', function(e) if e.room.jid == '" + room_ +
        "' then e.reply.tags[1]:maptags(function(t) if t.name == 'feature' and tostring(t.attr.var):match("
        "'^urn:xmpp:mam') then return nil end return t end) end end, -100)");
    ASSERT_TRUE(off) << off.error();
    zelltest::OutputCapture out;
    Open();
    ASSERT_TRUE(bob->SendMessage(room_, "groupchat", "before"));
    ASSERT_TRUE(WaitUntil([&] { return tab_->Messages.size() == 1; }));

    // Ended with a stream error: the window asks before it reconnects.
    auto closed =
        bed_->Shell("c2s:close('" + zelltest::Bed::Jid("user1") + "', 'maintenance', 'policy-violation')");
    ASSERT_TRUE(closed) << closed.error();
    QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
    ASSERT_NE(box, nullptr) << "no disconnected dialog";
    ASSERT_TRUE(SendNumbered(*bob, 1, c.away, 0));
    ASSERT_TRUE(WaitForPeer(
        *bob, [](const std::string& l) { return JsonField(l, "event") == "numbered"; }, 60s));
    ASSERT_TRUE(zelltest::ClickButton(*box, QStringLiteral("Yes")));
    ASSERT_TRUE(WaitUntil([&] { return Count(e2eclient::ClientLogLines(out), "Caught up " + room_) == 1; }, 30s))
        << out.Stdout();
    ASSERT_TRUE(WaitUntil([&] { return !Rows().empty() && Rows().back() == "n" + std::to_string(c.away); }))
        << Rows().size() << " rows";
    out.Stop();
    EXPECT_EQ(Notices(), c.notices);
    const auto rows = Rows();
    EXPECT_EQ(rows.front(), "before");
    if (!c.notices.empty()) {
      // before, the notice, then the history's 20.
      ASSERT_EQ(rows.size(), 22u);
      EXPECT_EQ(rows[1], c.notices.front());
      EXPECT_EQ(rows[2], "n" + std::to_string(c.away - 19));
    } else {
      EXPECT_EQ(rows.size(), static_cast<std::size_t>(1 + c.away));
    }
    TearDown();
  }
}

}  // namespace
