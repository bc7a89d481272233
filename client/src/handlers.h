#pragma once
// The five inbound handlers given to CreateClient. They run on the
// connection task and change the window only through the UI queue.
#include "sdk/client.h"

namespace zell {

struct AppState;

struct InboundHandlers {
  sdk::ChatMessageHandler dm;
  sdk::GroupChatMessageHandler groupMessage;
  sdk::ChatstateHandler chatstate;
  sdk::DeliveryReceiptHandler deliveryReceipt;
  sdk::ReadReceiptHandler readReceipt;
};

// `state` and `login` outlive the client.
InboundHandlers MakeInboundHandlers(AppState& state, const sdk::LoginInfo& login);

}  // namespace zell
