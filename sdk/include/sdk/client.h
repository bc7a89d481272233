#pragma once
// The chat session library's entry point: the account settings, the client
// record and its operations. Which thread runs what, and how the client's
// state is handed between them: docs/architecture.md.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sdk/archive.h"
#include "sdk/occupants.h"
#include "sdk/options.h"
#include "sdk/rooms.h"
#include "sdk/tasks.h"
#include "sdk/types.h"
#include "sdk/upload.h"
#include "xmpp/context.h"
#include "xmpp/deadlines.h"
#include "xmpp/disco.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/mam.h"
#include "xmpp/muc.h"
#include "xmpp/router.h"
#include "xmpp/session.h"

namespace sdk {

using xmpp::Deadlines;
using xmpp::Error;
using xmpp::Result;

struct LoginInfo {
  std::string Host;
  std::string User;
  std::string Password;
  std::string DisplayName;
  bool TLSoff = false;     // JSON key "NoTLS"
  bool StartTLS = false;
  std::vector<std::string> MucsToJoin;  // JSON key "Mucs"
};

enum ChatState : int {
  ChatStateActive = 0,
  ChatStateInactive = 1,
  ChatStateComposing = 2,
  ChatStatePaused = 3,
  ChatStateGone = 4,
};

class XmppClient;
namespace internal {
struct ClientAccess;  // sdk/src/internal/client_access.h
}

using ChatMessageHandler = std::function<void(XmppClient&, const XMPPChatMessage&)>;
using GroupChatMessageHandler =
    std::function<void(XmppClient&, std::shared_ptr<xmpp::MucChannel>, const XMPPChatMessage&)>;
using ChatstateHandler = std::function<void(XmppClient&, const xmpp::Jid&, ChatState)>;
using DeliveryReceiptHandler = std::function<void(XmppClient&, const xmpp::Jid&, const std::string&)>;
using ReadReceiptHandler = std::function<void(XmppClient&, const xmpp::Jid&, const std::string&)>;

// The room-joining task's progress on one room of mucsToJoin: Joining just
// before the join presence goes out (so nothing the room sends after the join
// comes before it), then Joined or Failed as the room's answer comes. The
// rooms are joined at once, so the phases of different rooms interleave.
// Called on the room-joining task.
enum class RoomJoinPhase { Joining, Joined, Failed };
using RoomJoinHandler = std::function<void(XmppClient&, const xmpp::Jid& room, RoomJoinPhase)>;

struct HttpUploadComponent {
  xmpp::Jid Jid;
  std::int64_t MaxFileSize = 0;
};

// A value handed between tasks: readers get the old or the new value whole.
template <class T>
class HandOver {
 public:
  std::shared_ptr<T> load() const { return value_.load(); }
  void store(std::shared_ptr<T> v) { value_.store(std::move(v)); }

 private:
  std::atomic<std::shared_ptr<T>> value_;
};

// Rooms joined at connection time, by bare room address text. Filled by the
// room-joining task, read by the serving task: every access takes the lock.
// The map is the library's own; its tests read it through ClientAccess.
class MucChannelMap {
 public:
  std::shared_ptr<xmpp::MucChannel> Get(const std::string& room) const;
  void Set(const std::string& room, std::shared_ptr<xmpp::MucChannel> channel);
  std::size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<xmpp::MucChannel>> map_;
};

class XmppClient {
 public:
  explicit XmppClient(const LoginInfo& login, Deadlines bounds = {})
      : Login(login), deadlines(bounds) {}
  // Cancels Ctx, closes the session and waits for the client's tasks.
  ~XmppClient();
  XmppClient(const XmppClient&) = delete;
  XmppClient& operator=(const XmppClient&) = delete;

  xmpp::Context Ctx = xmpp::Context::Background();
  xmpp::Context::CancelFunc CtxCancel;
  const LoginInfo& Login;
  // The bounds on the client's waits, set at creation.
  const Deadlines deadlines;
  xmpp::Jid JID;
  std::string Server;
  HandOver<xmpp::Session> Session;  // empty until connected
  xmpp::Router Multiplexer;
  HandOver<sdk::HttpUploadComponent> HttpUploadComponent;  // empty until found
  xmpp::MucClient MucClient;
  xmpp::ArchiveClient Archive;

  // Connects, negotiates, starts the room-joining and discovery tasks, sends
  // the initial presence and serves until the stream ends (no error for an
  // orderly end).
  Result<void> Connect();

  // Optional: every occupant's presence in a room the user is in or joins,
  // the user's own among them (sdk/occupants.h).
  OccupantPresenceHandler OccupantHandler;
  // Optional handlers of room occupancy and of error answers to sent
  // messages (sdk/rooms.h); set before the first Connect.
  RoomPresenceHandler OwnPresenceHandler;
  MessageErrorHandler SendErrorHandler;
  RoomSubjectHandler SubjectHandler;  // optional too
  // Optional: a room message without a body that retracts, moderates or
  // reacts to an earlier one, or a private ("chat") message without a body
  // that retracts or reacts to one (with a body, either comes to the room-
  // or direct-message handler).
  std::function<void(XmppClient&, const XMPPChatMessage&)> RetractionHandler;
  // Fixed at creation.
  ClientOptions Options;

  // Writes a message through the current session, first giving it an id
  // when it has none and remembering it, so that an error answer to it is
  // handed to SendErrorHandler with its body. Returns the id.
  Result<std::string> SendMessage(XMPPChatMessage msg);
  Result<void> SendText(const xmpp::Jid& to, const std::string& body);
  Result<void> ReplyToEvent(const XMPPChatMessage& originalMsg, const std::string& body);
  void MarkAsDelivered(const XMPPChatMessage& orignalMSG);
  Result<void> MarkAsRead(const XMPPChatMessage& orignalMSG);
  // Writes a record whole through the current session under Ctx; "not
  // connected" when there is none.
  Result<void> Write(const xmpp::xml::Stanza& stanza);

  // Whether `room` announces a message archive (urn:xmpp:mam:2), and one
  // page of it; on the current session, from any thread but the serving one.
  Result<bool> RoomHasArchive(const xmpp::Jid& room);
  Result<RoomArchivePage> FetchRoomArchivePage(const xmpp::Jid& room, const RoomArchiveRequest& request);

  // Uploads `content` under the last path element of `filename`; returns the
  // download URL. Both URLs of the slot must be https, or nothing is sent.
  // The PUT is given up when it stalls or outlasts its size's deadline (the
  // first form with UploadLimits()); the second form also ends, with the
  // context's error, when `cancel` ends, and tells `progress` how far the
  // PUT has come. Blocks the calling thread.
  Result<std::string> UploadFileFromBytes(const std::string& filename, const std::string& content);
  Result<std::string> UploadFileFromBytes(const xmpp::Context& cancel, const std::string& filename,
                                          const std::string& content, const UploadTransferLimits& limits,
                                          const UploadProgress& progress = {});
  // The PUT's limits with this client's deadlines.
  UploadTransferLimits UploadLimits() const;

  // Set by the application before the first Connect; may be empty.
  RoomJoinHandler roomJoinHandler;
  // Called on the connection task when Connect has negotiated its session,
  // before the initial presence; may be empty. Set before the first Connect.
  std::function<void(XmppClient&)> sessionStartHandler;

 private:
  // CreateClient fills the library's own fields below; the library's tests
  // reach the few they check through ClientAccess.
  friend Result<std::unique_ptr<XmppClient>> CreateClient(const LoginInfo&, ChatMessageHandler,
                                                          GroupChatMessageHandler, ChatstateHandler,
                                                          DeliveryReceiptHandler, ReadReceiptHandler, Deadlines,
                                                          ClientOptions);
  friend struct internal::ClientAccess;

  // --- the library's own -------------------------------------------------
  std::vector<xmpp::Jid> mucsToJoin;
  MucChannelMap mucChannels;
  ChatMessageHandler dmHandler;
  GroupChatMessageHandler groupMessageHandler;
  ChatstateHandler chatstateHandler;
  DeliveryReceiptHandler deliveryReceiptHandler;
  ReadReceiptHandler readReceiptHandler;

  Result<void> startServing(const std::shared_ptr<xmpp::Session>& session);
  void joinRooms(std::shared_ptr<xmpp::Session> session);
  void DiscoServicesOnServer(std::shared_ptr<xmpp::Session> session);
  xmpp::WalkAction DiscoServerItem(xmpp::Session& session, int depth, const xmpp::DiscoItem& item,
                                   const std::optional<xmpp::Error>& err);

  // Receivers, called by the router on the serving task.
  std::optional<Error> internalHandleDM(xmpp::MessageHeader&& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalHandleGroupMsg(xmpp::MessageHeader&& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalActiveChatstateReceiver(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalInactiveChatstateReceiver(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalComposingChatstateReciever(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalPausedChatstateReceiver(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalGoneChatstateReceiver(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalHandleDeliveryReceipt(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalHandleReadReceipt(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalHandleMessageError(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalHandleOwnPresence(const xmpp::PresenceHeader& h, xmpp::xml::ElementView presence);
  std::optional<Error> internalHandleOccupantPresence(const xmpp::PresenceHeader& h,
                                                      xmpp::xml::ElementView presence);
  std::optional<Error> internalHandleRoomSubject(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  std::optional<Error> internalHandleRoomRetraction(const xmpp::MessageHeader& h, xmpp::xml::ElementView msg);
  // The room and the line of the room message being received, kept from one
  // message to the next so that their storage is reused. Serving task only.
  std::string receivedRoom;
  std::string receivedLine;

  // Room occupancy around one Connect (rooms.cpp), on the connection task.
  void reportRoom(const RoomPresence& presence);
  void reportRoomsNotRejoined();
  void reportRoomsDisconnected();
  void reportJoinFailed(const xmpp::Jid& room, const xmpp::Error& error);
  // Asks every joined room whether we are still in it, every
  // Options.roomCheckInterval while `session` lasts; joins a room that says
  // no once again.
  void checkRooms(std::shared_ptr<xmpp::Session> session);
  SentMessages sentMessages;
  // Rooms joined when the last session ended (connection task only).
  std::set<std::string> joinedWhenLastEnded;
  // The strongest SASL mechanism the server offered at the first login of
  // this run; later logins expect it again (connection task only).
  std::string strongestMechanismOffered;

  // Upload slot request (bounded by deadlines.uploadSlot, independent of
  // Ctx; also ended by `cancel`). Returns the slot's put element and its
  // get URL.
  Result<std::pair<PutURL, std::string>> getUploadSlot(const UploadRequestDetails& request,
                                                       const xmpp::Context& cancel = xmpp::Context::Background());

 public:
  // Room-joining, discovery and room-check tasks, and the application's
  // tasks that use the client. Declared last so it is destroyed (joined)
  // first.
  TaskGroup tasks;
};

// Checks the settings, prepares the rooms to join and builds the router.
// Fails with "Could not parse user JID from `<User> - <reason>".
// `deadlines` bounds the client's waits; the defaults are the program's.
Result<std::unique_ptr<XmppClient>> CreateClient(const LoginInfo& login, ChatMessageHandler dmHandler,
                                                 GroupChatMessageHandler groupMessageHandler,
                                                 ChatstateHandler chatstateHandler,
                                                 DeliveryReceiptHandler deliveryReceiptHandler,
                                                 ReadReceiptHandler readReceiptHandler, Deadlines deadlines = {},
                                                 ClientOptions options = {});

}  // namespace sdk
