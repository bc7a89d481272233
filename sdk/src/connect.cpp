// Connecting: dial, negotiate, start the room-joining and discovery tasks,
// announce presence and serve the stream.
#include "sdk/client.h"

#include <optional>
#include <vector>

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
    // Serve is not reached when the presence cannot be sent, so the session is closed here.
    session->Close();
    return sent;
  }
  return session->Serve(Multiplexer, Options.liveness);
}

// Joins the configured rooms on `session` all at once: every join presence
// goes out, each after its room's Joining reports, and each room is entered
// in mucChannels and reported joined or failed as its answer comes. The
// lines keep the list's order: a room's "Joining muc" line, then its
// outcome, then the next room's, so a room's outcome waits for the answers
// to the rooms before it.
void XmppClient::joinRooms(std::shared_ptr<xmpp::Session> session) {
  const auto total = mucsToJoin.size();
  std::vector<std::optional<Result<std::shared_ptr<xmpp::MucChannel>>>> answers(total);
  std::size_t told = 0;   // rooms whose lines are all written
  bool headed = false;    // the "Joining muc" line of room `told` is written
  const auto writeLines = [&] {
    for (; told < total; ++told, headed = false) {
      const std::string position = std::to_string(told + 1) + "/" + std::to_string(total);
      if (!headed) {
        const xmpp::Jid& room = mucsToJoin[told];
        PrintLine("Joining muc " + position + " \"" + room.Bare().String() + "\" with nickname \"" +
                  room.Resource() + "\"");
        headed = true;
      }
      if (!answers[told]) return;
      if (const auto& channel = *answers[told]) {
        PrintLine("joined muc " + position);
      } else {
        PrintErrorLine(xmpp::Printable(channel.error().text()));  // may quote the room's answer
      }
    }
  };
  writeLines();
  MucClient.JoinAll(
      Ctx, *session, mucsToJoin,
      [&](std::size_t i) {
        const xmpp::Jid& room = mucsToJoin[i];
        if (roomJoinHandler) roomJoinHandler(*this, room, RoomJoinPhase::Joining);
        reportRoom(RoomJoining(room.Bare()));
      },
      [&](std::size_t i, Result<std::shared_ptr<xmpp::MucChannel>> channel) {
        const xmpp::Jid& room = mucsToJoin[i];
        if (channel) mucChannels.Set(room.Bare().String(), *channel);
        answers[i].emplace(std::move(channel));
        writeLines();
        if (*answers[i]) {
          if (roomJoinHandler) roomJoinHandler(*this, room, RoomJoinPhase::Joined);
        } else {
          if (roomJoinHandler) roomJoinHandler(*this, room, RoomJoinPhase::Failed);
          reportJoinFailed(room, answers[i]->error());
        }
      });
}

}  // namespace sdk
