/*
 * Registers one notification service per suite, then has each test check that result before taking
 * a fresh room.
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

// Calls pile up across a suite's tests, so callers pick out theirs by room; empty without a
// service.
std::vector<testsupport::Notification> RoomTest::Notifications() {
  return notifications_ ? notifications_->Calls() : std::vector<testsupport::Notification>{};
}

}  // namespace e2eclient
