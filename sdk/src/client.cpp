// Client creation and the routes of inbound messages.
#include "sdk/client.h"

#include "sdk/output.h"

namespace sdk {

// Builds a client ready for Connect, without opening a connection. CreateClient turns the login's
// rooms into addresses, stores the handlers and options, makes the cancellable context, then fills
// the multiplexer with routes that call back into the client. The destructor ends the running work
// before the members go. MucChannelMap is the mutex-guarded table of joined rooms; Get returns a
// shared pointer, which keeps a channel alive after the lock is released.
std::shared_ptr<xmpp::MucChannel> MucChannelMap::Get(const std::string& room) const {
  std::lock_guard lock(mu_);
  // Unlike operator[], find adds no empty entry for an unknown room, so Size counts only rooms
  // that were Set.
  auto it = map_.find(room);
  return it == map_.end() ? nullptr : it->second;
}

void MucChannelMap::Set(const std::string& room, std::shared_ptr<xmpp::MucChannel> channel) {
  std::lock_guard lock(mu_);
  map_[room] = std::move(channel);
}

std::size_t MucChannelMap::Size() const {
  std::lock_guard lock(mu_);
  return map_.size();
}

XmppClient::~XmppClient() {
  // The order matters: cancelling the context and closing the session let tasks that wait on
  // either one end, so that JoinAll can return. Joining in the destructor's body keeps the members
  // alive while tasks still use their raw pointer to the client.
  if (CtxCancel) CtxCancel();
  if (auto session = Session.load()) session->Close();
  tasks.JoinAll();
}

Result<std::unique_ptr<XmppClient>> CreateClient(const LoginInfo& login, ChatMessageHandler dmHandler,
                                                 GroupChatMessageHandler groupMessageHandler,
                                                 ChatstateHandler chatstateHandler,
                                                 DeliveryReceiptHandler deliveryReceiptHandler,
                                                 ReadReceiptHandler readReceiptHandler, Deadlines deadlines,
                                                 ClientOptions options) {
  std::vector<xmpp::Jid> rooms;
  for (const auto& entry : login.MucsToJoin) {
    auto room = xmpp::Jid::Parse(entry + "/" + login.DisplayName);
    if (!room) {
      PrintLine("Error parsing MUC jid: " + room.error().text());
      continue;
    }
    rooms.push_back(std::move(*room));
  }

  auto client = std::make_unique<XmppClient>(login, deadlines);
  client->dmHandler = std::move(dmHandler);
  client->groupMessageHandler = std::move(groupMessageHandler);
  client->chatstateHandler = std::move(chatstateHandler);
  client->deliveryReceiptHandler = std::move(deliveryReceiptHandler);
  client->readReceiptHandler = std::move(readReceiptHandler);
  client->mucsToJoin = std::move(rooms);
  client->Options = options;

  auto [ctx, cancel] = xmpp::Context::WithCancel(xmpp::Context::Background());
  client->Ctx = ctx;
  client->CtxCancel = cancel;

  client->MucClient.RegisterRoutes(client->Multiplexer);
  client->Multiplexer.SetDropReport([](std::string_view line) { PrintLine(line); });
  client->Archive.RegisterRoutes(client->Multiplexer);

  // The receivers are the client's private members: the table is here, where
  // they may be named.
  using Receiver = std::optional<Error> (XmppClient::*)(const xmpp::MessageHeader&, xmpp::xml::ElementView);

  struct Route {
    std::string_view type;
    std::string_view child;
    Receiver receiver;
  };

  // Registration order matters: a message reaches its receivers in the order
  // of its children, and for one child in the order of this table.
  // The two receivers of bodies come first and keep the header they are
  // handed in the record they build.
  XmppClient* self = client.get();  // the client outlives its router
  client->Multiplexer.AddMessageRoute("chat", "body",
                                      [self](xmpp::MessageHeader&& h, xmpp::xml::ElementView m) {
                                        return self->internalHandleDM(std::move(h), m);
                                      });
  client->Multiplexer.AddMessageRoute("groupchat", "body",
                                      [self](xmpp::MessageHeader&& h, xmpp::xml::ElementView m) {
                                        return self->internalHandleGroupMsg(std::move(h), m);
                                      });
  static constexpr Route kRoutes[] = {
      {"chat", "active", &XmppClient::internalActiveChatstateReceiver},
      {"chat", "composing", &XmppClient::internalComposingChatstateReciever},
      {"chat", "paused", &XmppClient::internalPausedChatstateReceiver},
      {"chat", "inactive", &XmppClient::internalInactiveChatstateReceiver},
      {"chat", "gone", &XmppClient::internalGoneChatstateReceiver},
      {"chat", "received", &XmppClient::internalHandleDeliveryReceipt},
      {"chat", "displayed", &XmppClient::internalHandleReadReceipt},
      {"groupchat", "active", &XmppClient::internalActiveChatstateReceiver},
      {"groupchat", "composing", &XmppClient::internalComposingChatstateReciever},
      {"groupchat", "paused", &XmppClient::internalPausedChatstateReceiver},
      {"groupchat", "inactive", &XmppClient::internalInactiveChatstateReceiver},
      {"groupchat", "gone", &XmppClient::internalGoneChatstateReceiver},
      {"groupchat", "displayed", &XmppClient::internalHandleReadReceipt},
  };
  for (const auto& route : kRoutes) {
    client->Multiplexer.AddMessageRoute(
        std::string(route.type), std::string(route.child),
        [self, receiver = route.receiver](const xmpp::MessageHeader& header, xmpp::xml::ElementView message) {
          return (self->*receiver)(header, message);
        });
  }

  // After the fifteen routes: the user's own room presences, error answers
  // to messages and room subjects.
  client->Multiplexer.AddMessageRoute("error", "error", [self](const xmpp::MessageHeader& h, xmpp::xml::ElementView m) {
    return self->internalHandleMessageError(h, m);
  });
  client->Multiplexer.AddMessageRoute(
      "groupchat", "subject",
      [self](const xmpp::MessageHeader& h, xmpp::xml::ElementView m) { return self->internalHandleRoomSubject(h, m); });
  // Retractions, moderations and reactions that carry no body of their own, and the
  // tombstones the room's history and archive keep in place of the
  // retracted messages.
  for (const char* child : {"apply-to", "retract", "moderated", "retracted", "reactions"}) {
    client->Multiplexer.AddMessageRoute("groupchat", child, [self](const xmpp::MessageHeader& h, xmpp::xml::ElementView m) {
      return self->internalHandleRoomRetraction(h, m);
    });
  }
  // A private message's retractions and reactions, likewise: no room
  // moderates one, and no archive of a room keeps one.
  for (const char* child : {"apply-to", "retract", "reactions"}) {
    client->Multiplexer.AddMessageRoute("chat", child,
                                        [self](const xmpp::MessageHeader& h, xmpp::xml::ElementView m) {
                                          return self->internalHandleRoomRetraction(h, m);
                                        });
  }
  for (const char* type : {"", "unavailable"}) {
    client->Multiplexer.AddPresenceRoute(
        type, "x",
        [self](const xmpp::PresenceHeader& h, xmpp::xml::ElementView p) { return self->internalHandleOwnPresence(h, p); },
        std::string(xmpp::kMucUserNs));
  }
  // Every occupant's presence, the user's own too, after the user's own
  // occupancy has been told.
  for (const char* type : {"", "unavailable"}) {
    client->Multiplexer.AddPresenceRoute(
        type, "x",
        [self](const xmpp::PresenceHeader& h, xmpp::xml::ElementView p) {
          return self->internalHandleOccupantPresence(h, p);
        },
        std::string(xmpp::kMucUserNs));
  }

  auto user = xmpp::Jid::Parse(login.User);
  if (!user) {
    return xmpp::Fail(xmpp::Error::Wrap("Could not parse user JID from `" + login.User + " - ", user.error()));
  }
  client->JID = *user;
  client->Server = user->Domain();
  return client;
}

}  // namespace sdk
