// Connecting: dial, negotiate, start the room-joining and discovery tasks,
// announce presence and serve the stream.
#include "sdk/client.h"
#include "sdk/output.h"
#include "xmpp/dial.h"
#include "xmpp/printable.h"

namespace sdk {

Result<void> XmppClient::Connect() {
  auto connection = xmpp::Dial(Ctx, JID, xmpp::DialOptions{.connectTimeout = deadlines.dial});
  if (!connection) {
    return xmpp::Fail(xmpp::Error::Wrap("Could not connect stage 1 - ", connection.error()));
  }

  xmpp::StreamConfig config;
  config.from = JID;
  config.password = Login.Password;
  config.lang = "en";
  config.negotiationTimeout = deadlines.negotiation;
  config.lastWriteGrace = deadlines.lastWriteGrace;
  config.stanzaIds = Options.stanzaIds;
  config.expectedMechanism = strongestMechanismOffered;
  auto negotiated = xmpp::Negotiate(Ctx, std::move(*connection), std::move(config));
  // The field holds the outcome of this attempt: the new session, or none.
  Session.store(negotiated ? *negotiated : nullptr);
  if (!negotiated) {
    return xmpp::Fail(xmpp::Error::Wrap("Could not connect stage 2 - ", negotiated.error()));
  }
  std::shared_ptr<xmpp::Session> session = *negotiated;
  if (strongestMechanismOffered.empty()) strongestMechanismOffered = session->Info().strongestOffered;
  if (sessionStartHandler) sessionStartHandler(*this);
  reportRoomsNotRejoined();

  tasks.Spawn([this, session] { joinRooms(session); });
  tasks.Spawn([this, session] { DiscoServicesOnServer(session); });
  tasks.Spawn([this, session] { checkRooms(session); });
  auto served = startServing(session);
  reportRoomsDisconnected();
  return served;
}

Result<void> XmppClient::startServing(const std::shared_ptr<xmpp::Session>& session) {
  xmpp::xml::Builder presence("presence");
  if (auto sent = session->Send(Ctx, std::move(presence).Finish()); !sent) {
    session->Close();
    return sent;
  }
  return session->Serve(Multiplexer, Options.liveness);
}

// Joins the configured rooms one after another on `session`.
void XmppClient::joinRooms(std::shared_ptr<xmpp::Session> session) {
  const auto total = mucsToJoin.size();
  for (std::size_t i = 0; i < total; ++i) {
    const xmpp::Jid& room = mucsToJoin[i];
    const std::string position = std::to_string(i + 1) + "/" + std::to_string(total);
    PrintLine("Joining muc " + position + " \"" + room.Bare().String() + "\" with nickname \"" + room.Resource() +
              "\"");
    if (roomJoinHandler) roomJoinHandler(*this, room, RoomJoinPhase::Joining);
    reportRoom(RoomJoining(room.Bare()));
    auto channel = MucClient.Join(Ctx, *session, room);
    if (!channel) {
      PrintErrorLine(xmpp::Printable(channel.error().text()));  // may quote the room's answer
      if (roomJoinHandler) roomJoinHandler(*this, room, RoomJoinPhase::Failed);
      reportJoinFailed(room, channel.error());
      continue;
    }
    mucChannels.Set(room.Bare().String(), *channel);
    PrintLine("joined muc " + position);
    if (roomJoinHandler) roomJoinHandler(*this, room, RoomJoinPhase::Joined);
  }
}

}  // namespace sdk
