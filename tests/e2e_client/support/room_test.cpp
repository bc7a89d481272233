/*
 * Keeps one fake notification service per suite and gives each test a fresh room on the shared
 * bed. SetUp stops the test if that service did not register; Bob and OpenRoomWindow then rely on
 * the bed and room it stored.
 */
#include "support/room_test.h"

#include "support/client_window.h"

namespace e2eclient {

void RoomTest::SetUpTestSuite() {
  notifications_ = std::make_unique<testsupport::FakeNotificationService>();
  registered_ = notifications_->Register();
}

void RoomTest::TearDownTestSuite() { notifications_.reset(); }

void RoomTest::SetUp() {
  ASSERT_TRUE(registered_) << "the fake notification service did not register";
  bed_ = SharedBed();
  ASSERT_NE(bed_, nullptr);
  room_ = FreshRoom(stem_);
}

void RoomTest::TearDown() {
  // The fixture's share of the tab is dropped before the window it came from.
  tab_.reset();
  win_.reset();
}

std::unique_ptr<zelltest::Peer> RoomTest::Bob() {
  using namespace std::chrono_literals;
  auto peer = zelltest::Peer::Start(*bed_, {.user = "user2", .timeout = 30s});
  EXPECT_TRUE(peer) << peer.error();
  if (!peer) return nullptr;
  auto joined = (*peer)->Join(room_, "bob");
  // A failed join is recorded, yet the peer is still returned; only a failed start gives null.
  EXPECT_TRUE(joined) << joined.error();
  return std::move(*peer);
}

void RoomTest::OpenRoomWindow(WindowOptions options, bool showTab) {
  // Replaces any rooms the caller put in `options`.
  options.rooms = {room_};
  auto win = ClientWindow::Open(options);
  ASSERT_TRUE(win) << win.error();
  win_ = std::move(*win);
  ASSERT_TRUE(WaitUntil([&] { return win_->Joined(room_); })) << "the window did not join " << room_;
  tab_ = win_->Tab(room_);
  ASSERT_NE(tab_, nullptr);
  if (showTab) {
    ASSERT_TRUE(win_->SelectTab(room_));
  }
}

std::vector<testsupport::Notification> RoomTest::Notifications() {
  return notifications_ ? notifications_->Calls() : std::vector<testsupport::Notification>{};
}

}  // namespace e2eclient
