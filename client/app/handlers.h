#pragma once
// The five inbound handlers given to CreateClient. They run on the
// connection task, read chatTabs under the tab-table lock and the
// notifications flag atomically, post notifications directly, and change
// the window only through the UI queue. The road of one message from the
// socket to a row: docs/architecture.md.
#include <memory>
#include <string>

#include "app/catch_up.h"
#include "app/notice_policy.h"
#include "conversation/records.h"
#include "conversation/seen_messages.h"
#include "sdk/client.h"

namespace zell {

struct AppState;

struct InboundHandlers {
  sdk::ChatMessageHandler dm;
  sdk::GroupChatMessageHandler groupMessage;
  sdk::ChatstateHandler chatstate;
  sdk::DeliveryReceiptHandler deliveryReceipt;
  sdk::ReadReceiptHandler readReceipt;
  // Not one of the five: set as the client's roomJoinHandler, it holds and
  // catches up the rooms joined again after a reconnect.
  sdk::RoomJoinHandler roomJoin;
  // Not given to CreateClient: set on the client before it connects
  // (InstallRoomHandlers).
  sdk::RoomPresenceHandler ownPresence;
  sdk::MessageErrorHandler sendError;
  sdk::RoomSubjectHandler roomSubject;
  sdk::OccupantPresenceHandler occupant;
  std::function<void(sdk::XmppClient&, const sdk::XMPPChatMessage&)> roomRetraction;
};

// Sets the occupancy, send-error and subject handlers of `handlers` on `client`, and
// the read hooks that gather the output lines and the UI wake-ups of one
// read; before the connection task starts.
void InstallRoomHandlers(sdk::XmppClient& client, InboundHandlers& handlers);

// The record that shows an error answer to a message of ours.
Message BuildSendFailure(const sdk::MessageError& error);

// `state` and `login` outlive the client. Without a notifier, notifications
// go to the desktop's notification service, as often as `notices` lets them.
InboundHandlers MakeInboundHandlers(AppState& state, const sdk::LoginInfo& login,
                                    std::shared_ptr<Notifier> notifier = nullptr, CatchUpLimits catchUp = {},
                                    NoticeLimits notices = {});

// The room-message handler's showing step, also used for archived
// messages: takes an echo of the user's own message as arrived and, unless
// the tab has the message already, announces the mention to `notices`,
// builds the record (sent at the time `from` gives), runs the link pass and
// queues the presentation. True when shown. Any thread but the UI thread.
bool ShowRoomMessage(AppState& state, const sdk::LoginInfo& login, NoticePolicy& notices,
                     const std::shared_ptr<MucTab>& tab, const sdk::XMPPChatMessage& msg, const Provenance& from);

// The text a received message shows: its body without the reply fallback.
// Refers into `msg`.
const std::string& ShownText(const sdk::XMPPChatMessage& msg);

// True when a room message mentions `displayName`: in its shown text or in
// the `to` of its reply element (plain, case-sensitive substring tests).
bool IsMention(const sdk::XMPPChatMessage& msg, const std::string& displayName);

// The displayed record of a received message, sent at the time `from`
// gives; `replyID` is stored as is.
Message BuildMessage(const sdk::XMPPChatMessage& msg, std::string replyID, const Provenance& from);

}  // namespace zell
