#pragma once
// The inbound handlers of a client with no connection, over a window with
// tabs: a test delivers decoded stanzas to `handlers` and reads the rows
// its tabs got once the UI queue has run every step they queued.
//
//   HandlerRun run(notifier);
//   zell::addChatTab(*run.state, true, J(room), "alice");
//   run.handlers.groupMessage(*run.client, nullptr, msg);
//   auto rows = run.Rows(room);
//
// UI thread only.
#include <deque>
#include <memory>

#include "app/app_state.h"
#include "app/handlers.h"
#include "app/notifier.h"
#include "sdk/client.h"

namespace zelltest {

struct HandlerRun {
  // The user is "alice"; every notification goes to `notifier` at once.
  explicit HandlerRun(std::shared_ptr<zell::Notifier> notifier);

  // The rows of the tab of `address`, after the steps queued so far; none
  // without such a tab.
  std::deque<zell::Message> Rows(const char* address) const;

  std::unique_ptr<zell::AppState> state;
  sdk::LoginInfo login;
  std::unique_ptr<sdk::XmppClient> client;
  zell::InboundHandlers handlers;
};

}  // namespace zelltest
