// What an occupant claims for itself stays its own, against the real
// server, with a hostile occupant (mallory) and an honest one (bob):
// private messages carrying bob's stanza ids, sent the moment the user's
// presence reappears after a reconnect, hide none of bob's messages; a live
// message with a delay of its own is shown at its arrival. And the user's
// own message sent into a frozen server is shown once: by the room's copy
// when the server thaws, as "not sent" with its text when it is killed.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <algorithm>

#include "app/send.h"
#include "support/client_window.h"
#include "support/output_capture.h"
#include "support/room_test.h"
#include "support/widgets.h"

namespace {

using namespace std::chrono_literals;
using e2eclient::Count;
using e2eclient::AttributeOf;
using e2eclient::ClientWindow;
using e2eclient::WaitForPeer;
using e2eclient::WaitUntil;
using zelltest::JsonField;
using zelltest::JsonQuote;

// Pings after 1 s of silence, 1 s for the answer.
const sdk::ClientOptions kQuickChecks{{1000ms, 1000ms}, std::chrono::minutes(5)};

// Thaws a frozen server whatever the test's outcome.
struct Frozen {
  zelltest::Bed& bed;
  ~Frozen() { (void)bed.ThawServer(); }
};

class OwnWords : public e2eclient::RoomTest {
 protected:
  OwnWords() : RoomTest("own") {}

  std::unique_ptr<zelltest::Peer> Occupant(const char* user, const char* nick) {
    auto peer = zelltest::Peer::Start(*bed_, {.user = user, .timeout = 30s});
    EXPECT_TRUE(peer) << peer.error();
    if (!peer) return nullptr;
    auto joined = (*peer)->Join(room_, nick);
    EXPECT_TRUE(joined) << joined.error();
    return std::move(*peer);
  }

  void Open(const sdk::ClientOptions& client = {}) { OpenRoomWindow({.client = client}); }

  void Say(const std::string& text) {
    win_->Entry().setPlainText(QString::fromStdString(text));
    win_->SendButton().click();
    ASSERT_TRUE(win_->Entry().toPlainText().isEmpty());
  }

  // The rows by `author`, in order.
  std::vector<std::string> RowsBy(const std::string& author) const {
    std::vector<std::string> out;
    for (const auto& m : tab_->Messages) {
      if (m.Author == author) out.push_back(m.Content);
    }
    return out;
  }

  // Answers the disconnected dialog with `answer` once it shows.
  void Answer(const char* answer) {
    QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
    ASSERT_NE(box, nullptr) << "no disconnected dialog";
    ASSERT_TRUE(zelltest::ClickButton(*box, QString::fromUtf8(answer)));
  }

};

TEST_F(OwnWords, SentIntoAFrozenServerThatThawsIsShownOnceByTheRoom) {
  auto bob = Occupant("user2", "bob");
  ASSERT_NE(bob, nullptr);
  // The join history carries the room's time.
  ASSERT_TRUE(bob->SendMessage(room_, "groupchat", "earlier"));
  QTest::qWait(1100);
  const QDateTime opened = QDateTime::currentDateTimeUtc();
  zelltest::OutputCapture out;
  Open(kQuickChecks);
  ASSERT_TRUE(WaitUntil([&] { return RowsBy("bob").size() == 1; }));
  EXPECT_LT(tab_->Messages.front().Sent, opened);
  ASSERT_TRUE(bed_->FreezeServer());
  Frozen thaw{*bed_};
  Say("through the ice");
  // The ping goes unanswered: the session ends, the room never echoed.
  QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
  ASSERT_NE(box, nullptr) << "no disconnected dialog";
  ASSERT_TRUE(bed_->ThawServer());
  ASSERT_TRUE(WaitForPeer(*bob, [](const std::string& l) {
    return JsonField(l, "event") == "message" && JsonField(l, "body") == "through the ice";
  })) << "the message did not reach the room";
  ASSERT_TRUE(zelltest::ClickButton(*box, QStringLiteral("Yes")));
  ASSERT_TRUE(WaitUntil([&] { return Count(e2eclient::ClientLogLines(out), "Caught up " + room_) == 1; }, 30s))
      << out.Stdout();
  ASSERT_TRUE(WaitUntil([&] { return !RowsBy("alice").empty(); }));
  out.Stop();
  EXPECT_EQ(RowsBy("alice"), std::vector<std::string>{"through the ice"});
  EXPECT_TRUE(RowsBy("You").empty());
  EXPECT_TRUE(win_->Entry().toPlainText().isEmpty());
  EXPECT_TRUE(tab_->Echoes.TakeAll().empty());
}

// Whether the user reconnects (the catch-up does not bring it back) or not.
TEST_F(OwnWords, SentIntoAFrozenServerThatIsKilledIsShownAsNotSent) {
  for (const char* answer : {"Yes", "No"}) {
    SCOPED_TRACE(answer);
    const bool again = answer == std::string("Yes");
    SetUp();
    zelltest::OutputCapture out;
    Open(kQuickChecks);
    ASSERT_TRUE(bed_->FreezeServer());
    Frozen thaw{*bed_};
    Say("into the void");
    ASSERT_TRUE(bed_->KillServer());
    QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
    ASSERT_NE(box, nullptr) << "no disconnected dialog";
    if (again) {
      ASSERT_TRUE(bed_->RestartServer());
    }
    ASSERT_TRUE(zelltest::ClickButton(*box, QString::fromUtf8(answer)));
    if (again) {
      ASSERT_TRUE(WaitUntil([&] { return Count(e2eclient::ClientLogLines(out), "Caught up " + room_) == 1; }, 30s))
          << out.Stdout();
    }
    ASSERT_TRUE(WaitUntil([&] { return !RowsBy("You").empty(); }));
    out.Stop();
    EXPECT_EQ(RowsBy("You"), std::vector<std::string>{"into the void"});
    EXPECT_EQ(tab_->Messages.back().SendFailure, zell::kNotEchoed);
    EXPECT_TRUE(RowsBy("alice").empty());
    // Nothing typed is lost: the entry, empty, has it back.
    EXPECT_EQ(win_->Entry().toPlainText(), QStringLiteral("into the void"));
    TearDown();
  }
}

// Kills the server; Shared() brings it back for any test after it.
TEST_F(OwnWords, ForgedIdsAndStampsOfAnOccupantHideNoneOfAnothersMessages) {
  zelltest::OutputCapture out;
  Open();
  {
    auto bob = Occupant("user2", "bob");
    ASSERT_NE(bob, nullptr);
    ASSERT_TRUE(bob->SendMessage(room_, "groupchat", "before"));
    ASSERT_TRUE(WaitUntil([&] { return RowsBy("bob").size() == 1; }));
  }
  ASSERT_TRUE(bed_->KillServer());
  QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
  ASSERT_NE(box, nullptr) << "no disconnected dialog";
  ASSERT_TRUE(bed_->RestartServer());

  // While the user is away, bob says five things; mallory sees each with
  // the stanza id the room gave it.
  auto mallory = Occupant("user3", "mallory");
  auto bob = Occupant("user2", "bob");
  ASSERT_TRUE(mallory && bob);
  const std::vector<std::string> said = {"m1", "m2 alice", "m3", "m4", "m5"};
  std::vector<std::string> ids;
  for (const auto& body : said) {
    ASSERT_TRUE(bob->SendMessage(room_, "groupchat", body));
    auto seen = WaitForPeer(*mallory, [&](const std::string& l) {
      return JsonField(l, "event") == "message" && JsonField(l, "body") == body;
    });
    ASSERT_TRUE(seen) << seen.error();
    ids.push_back(AttributeOf(JsonField(*seen, "xml"), "stanza-id", "id"));
    ASSERT_FALSE(ids.back().empty()) << JsonField(*seen, "xml");
  }
  // The moment the user's presence is back, before the history and the
  // archive: private messages, stored nowhere, that carry those ids as
  // the room's.
  std::string forged = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    forged += (i ? "," : "") +
              JsonQuote("<message type='chat' to='" + room_ + "/alice' id='forged-" + std::to_string(i) +
                        "'><body>psst</body>"
                        "<no-store xmlns='urn:xmpp:hints'/><stanza-id xmlns='urn:xmpp:sid:0' by='" +
                        room_ + "' id='" + ids[i] + "'/></message>");
  }
  forged += "]";
  ASSERT_TRUE(mallory->Send(zelltest::JsonObject(
      {{"cmd", JsonQuote("on_presence")}, {"from", JsonQuote(room_ + "/alice")}, {"xml", forged}})));
  ASSERT_TRUE(WaitForPeer(*mallory, [](const std::string& l) { return JsonField(l, "event") == "armed"; }));
  const QDateTime yes = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(zelltest::ClickButton(*box, QStringLiteral("Yes")));
  ASSERT_TRUE(WaitForPeer(*mallory,
                          [](const std::string& l) { return JsonField(l, "event") == "sent_on_presence"; }));
  ASSERT_TRUE(WaitUntil([&] { return Count(e2eclient::ClientLogLines(out), "Caught up " + room_) == 1; }, 30s))
      << out.Stdout();

  // A live message whose delay says it is old (the server strips one that
  // names the room as its setter, not this one).
  const QDateTime beforeLive = QDateTime::currentDateTimeUtc().addSecs(-1);
  ASSERT_TRUE(mallory->SendRaw("<message type='groupchat' to='" + room_ +
                               "' id='stamped'><body>old news</body>"
                               "<delay xmlns='urn:xmpp:delay' stamp='2020-01-01T00:00:00Z'/></message>"));
  ASSERT_TRUE(bob->SendMessage(room_, "groupchat", "after"));
  ASSERT_TRUE(WaitUntil([&] { return !RowsBy("bob").empty() && RowsBy("bob").back() == "after"; }))
      << RowsBy("bob").size();
  out.Stop();

  std::vector<std::string> expected = {"before"};
  expected.insert(expected.end(), said.begin(), said.end());
  expected.push_back("after");
  EXPECT_EQ(RowsBy("bob"), expected);
  for (const auto& m : tab_->Messages) {
    // Bob's missed messages carry the room's time, before the rejoin.
    if (m.Author == "bob" && m.Content.starts_with("m")) {
      EXPECT_LE(m.Sent, yes) << m.Content;
    }
    if (m.Content == "old news") {
      EXPECT_GE(m.Sent, beforeLive);
    }
  }
  EXPECT_EQ(RowsBy("mallory"),
            (std::vector<std::string>{"psst", "psst", "psst", "psst", "psst", "old news"}));
  WaitUntil(
      [&] {
        const auto calls = Notifications();
        return std::any_of(calls.begin(), calls.end(),
                           [](const auto& c) { return c.body == QStringLiteral("m2 alice"); });
      },
      5s);
  const auto calls = Notifications();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const auto& c) { return c.body == QStringLiteral("m2 alice"); }),
            1);
}

}  // namespace
