// The connection task of the window against the real server: an orderly
// end of the stream connects again without asking; a lost server asks
// "disconnected" with the reason, "Yes" tries again and "No" stops for the
// run while the window stays usable.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "support/client_window.h"
#include "support/output_capture.h"
#include "support/widgets.h"

namespace {

using namespace std::chrono_literals;

using e2eclient::ClientWindow;
using e2eclient::WaitUntil;
using zelltest::ClickButton;
using zelltest::VisibleTopLevel;

const QString kPrefix =
    QStringLiteral("the client disconnected. would you like to try and reconnect?\nreason:\n");

TEST(Reconnect, OrderlyEndConnectsAgainWithoutAsking) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  const std::string room = e2eclient::FreshRoom("again");
  zelltest::OutputCapture out;
  // The session closed at once is a short one: a short pause before the next.
  auto win = ClientWindow::Open({.rooms = {room}, .pacing = {.firstDelay = 50ms}});
  ASSERT_TRUE(win) << win.error();
  auto joins = [&] {
    auto lines = out.StdoutLines();
    return std::count(lines.begin(), lines.end(), std::string("joined muc 1/1"));
  };
  ASSERT_TRUE(WaitUntil([&] { return joins() == 1; })) << out.Stdout();
  const auto first = (*win)->Session();
  ASSERT_NE(first, nullptr);

  auto closed = bed->Shell("c2s:close('" + zelltest::Bed::Jid("user1") + "')");
  ASSERT_TRUE(closed) << closed.error();
  bool asked = false;
  ASSERT_TRUE(WaitUntil([&] {
    asked = asked || VisibleTopLevel(zell::kConfirmationDialog) != nullptr;
    return joins() == 2;
  })) << out.Stdout();
  EXPECT_FALSE(asked);
  EXPECT_EQ((*win)->ConnectsEnded(), 1);
  EXPECT_NE((*win)->Session(), first);
  EXPECT_TRUE((*win)->State().connection.load());
  out.Stop();
}

// Kills the server, so it comes last in this program.
TEST(Reconnect, LostServerAsksAndYesTriesAgainAndNoStops) {
  auto* bed = e2eclient::SharedBed();
  ASSERT_NE(bed, nullptr);
  auto win = ClientWindow::Open({});
  ASSERT_TRUE(win) << win.error();
  ASSERT_TRUE(WaitUntil([&] { return (*win)->Session() != nullptr; })) << "not connected";
  ASSERT_TRUE(bed->KillServer());

  struct Round {
    const char* answer;
    const char* reasonStart;  // empty: any reason
  };
  // The lost stream first, then the refused dial of the new attempt.
  const Round rounds[] = {{"Yes", ""}, {"No", "Could not connect stage 1 - "}};
  int round = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(std::string("the round answered ") + r.answer);
    ++round;
    QMessageBox* box = e2eclient::AwaitBox(zell::kConfirmationDialog, 30s);
    ASSERT_NE(box, nullptr) << "no dialog in round " << round;
    EXPECT_EQ((*win)->ConnectsEnded(), round);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("disconnected"));
    const QString text = box->text();
    ASSERT_TRUE(text.startsWith(kPrefix)) << text.toStdString();
    const QString reason = text.mid(kPrefix.size());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(reason.startsWith(QString::fromUtf8(r.reasonStart))) << reason.toStdString();
    ASSERT_TRUE(ClickButton(*box, QString::fromUtf8(r.answer)));
    ASSERT_TRUE(WaitUntil([] { return VisibleTopLevel(zell::kConfirmationDialog) == nullptr; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return !(*win)->State().connection.load(); }));
  // Nothing asks or connects any more; the window still answers.
  QTest::qWait(300);
  EXPECT_EQ((*win)->ConnectsEnded(), 2);
  EXPECT_EQ(VisibleTopLevel(zell::kConfirmationDialog), nullptr);
  EXPECT_TRUE((*win)->Window().isVisible());
  (*win)->Action("mit")->trigger();
  QMessageBox* about = e2eclient::AwaitBox(zell::kInformationDialog, 5s);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), QStringLiteral("about zell"));
}

}  // namespace
