#pragma once
// A fixture for tests in a fresh room of the shared bed whose notifications
// are checked: one fake notification service for the whole program, on its
// private bus, registered before the first test and kept to the last.
//
//   class Talk : public e2eclient::RoomTest {
//    protected:
//     Talk() : RoomTest("talk") {}
//   };
//
// Test thread only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/bed.h"
#include "support/client_window.h"
#include "support/peer.h"
#include "support/private_bus.h"

namespace e2eclient {

class RoomTest : public ::testing::Test {
 protected:
  // Rooms are named after `stem`.
  explicit RoomTest(std::string stem) : stem_(std::move(stem)) {}

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Fails unless the service registered; then takes the shared bed and a
  // fresh room. A derived SetUp calls it first and stops on a fatal failure.
  void SetUp() override;

  // Ends the window, if one was opened.
  void TearDown() override;

  // Every Notify call the service has seen, in order.
  static std::vector<testsupport::Notification> Notifications();

  // Bob (the bed's user2), joined to the room; null after a failed
  // expectation.
  std::unique_ptr<zelltest::Peer> Bob();
  // Opens the window on the room alone with `options`, waits until it has
  // joined and, with `showTab`, shows the room's tab: win_ and tab_.
  void OpenRoomWindow(WindowOptions options, bool showTab = true);

  zelltest::Bed* bed_ = nullptr;
  std::string room_;
  std::unique_ptr<ClientWindow> win_;
  std::shared_ptr<zell::MucTab> tab_;

 private:
  static inline std::unique_ptr<testsupport::FakeNotificationService> notifications_;
  static inline bool registered_ = false;
  std::string stem_;
};

}  // namespace e2eclient
