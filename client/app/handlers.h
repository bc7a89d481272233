#pragma once
// The five inbound handlers given to CreateClient. They run on the
// connection task, read chatTabs under the tab-table lock and the
// notifications flag atomically, post notifications directly, and change
// the window only through the UI queue. The road of one message from the
// socket to a row: docs/architecture.md.
#include <memory>
#include <string>

#include "sdk/client.h"
#include "conversation/records.h"

namespace zell {

struct AppState;
class Notifier;

struct InboundHandlers {
  sdk::ChatMessageHandler dm;
  sdk::GroupChatMessageHandler groupMessage;
  sdk::ChatstateHandler chatstate;
  sdk::DeliveryReceiptHandler deliveryReceipt;
  sdk::ReadReceiptHandler readReceipt;
};

// `state` and `login` outlive the client. Without a notifier, notifications
// go to the desktop's notification service.
InboundHandlers MakeInboundHandlers(AppState& state, const sdk::LoginInfo& login,
                                    std::shared_ptr<Notifier> notifier = nullptr);

// The text a received message shows: its body without the reply fallback.
// Refers into `msg`.
const std::string& ShownText(const sdk::XMPPChatMessage& msg);

// True when a room message mentions `displayName`: in its shown text or in
// the `to` of its reply element (plain, case-sensitive substring tests).
bool IsMention(const sdk::XMPPChatMessage& msg, const std::string& displayName);

// The displayed record of a received message; `replyID` is stored as is.
Message BuildMessage(const sdk::XMPPChatMessage& msg, std::string replyID);

}  // namespace zell
