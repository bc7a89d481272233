/*
 * Builds a chat client, runs its blocking Connect on a second thread and passes the result back to
 * the test through a promise. The constructor makes the client but connects nothing; Start
 * launches the thread, which fulfils the promise when Connect returns. Wait takes the promise's
 * only future, so it may be called once per object, even after a timeout.
 */
#include "support/connected_client.h"

#include <gtest/gtest.h>

#include "support/bed.h"

namespace zelltest {

sdk::LoginInfo BedLogin(std::string_view user, std::string displayName, std::vector<std::string> rooms) {
  sdk::LoginInfo login;
  login.User = Bed::Jid(user);
  login.Password = Bed::Password(user);
  login.DisplayName = std::move(displayName);
  login.MucsToJoin = std::move(rooms);
  return login;
}

ConnectedClient::ConnectedClient(sdk::LoginInfo login, ClientHandlers handlers, sdk::Deadlines deadlines)
    : login_(std::move(login)) {
  auto client = sdk::CreateClient(login_, std::move(handlers.dm), std::move(handlers.group),
                                  std::move(handlers.chatState), std::move(handlers.received),
                                  std::move(handlers.displayed), deadlines);
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().text());
  if (client) client_ = std::move(*client);
}

ConnectedClient::~ConnectedClient() {
  // Close comes before the join: Connect serves until the stream ends, so joining first would wait
  // on a live session.
  if (auto s = client_ ? client_->Session.load() : nullptr) s->Close();
  if (thread_.joinable()) thread_.join();
}

void ConnectedClient::Start() {
  if (!client_) return;
  thread_ = std::thread([this] { result_.set_value(client_->Connect()); });
}

std::optional<xmpp::Result<void>> ConnectedClient::Wait(std::chrono::milliseconds timeout) {
  auto f = result_.get_future();
  if (f.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return f.get();
}

bool ConnectedClient::WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so even a zero timeout gets one check.
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(25ms);
  }
  return true;
}

}  // namespace zelltest
