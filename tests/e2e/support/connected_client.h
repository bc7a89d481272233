#pragma once
// A chat client whose Connect runs on a thread of its own, as the desktop
// client's connection task does; its handlers run on that thread. The test
// thread owns the object; the destructor closes the session and joins.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sdk/client.h"

namespace zelltest {

using namespace std::chrono_literals;

// Login for one of the bed's accounts ("user1" .. "user4") with its password.
sdk::LoginInfo BedLogin(std::string_view user, std::string displayName, std::vector<std::string> rooms = {});

struct ClientHandlers {
  sdk::ChatMessageHandler dm{};
  sdk::GroupChatMessageHandler group{};
  sdk::ChatstateHandler chatState{};
  sdk::DeliveryReceiptHandler received{};
  sdk::ReadReceiptHandler displayed{};
};

class ConnectedClient {
 public:
  // A client that cannot be made fails the test; Start does nothing then.
  explicit ConnectedClient(sdk::LoginInfo login, ClientHandlers handlers = {}, sdk::Deadlines deadlines = {});
  ~ConnectedClient();
  ConnectedClient(const ConnectedClient&) = delete;
  ConnectedClient& operator=(const ConnectedClient&) = delete;

  bool Made() const { return client_ != nullptr; }
  // Runs Connect on the client's thread.
  void Start();
  // Connect's result, or nothing if it has not returned within `timeout`.
  std::optional<xmpp::Result<void>> Wait(std::chrono::milliseconds timeout = 30s);
  // Polls `ready` every 25 ms until it holds or `timeout` has passed.
  static bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 10s);

  sdk::XmppClient& Client() { return *client_; }
  const sdk::XmppClient& Client() const { return *client_; }
  bool HasSession() const { return client_ && client_->Session.load(); }
  // Our full address; only while connected.
  std::string Address() const { return client_->Session.load()->LocalAddress().String(); }

 private:
  sdk::LoginInfo login_;
  std::unique_ptr<sdk::XmppClient> client_;
  std::promise<xmpp::Result<void>> result_;
  std::thread thread_;
};

}  // namespace zelltest
