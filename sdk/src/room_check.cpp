// The room check task: one per Connect, beside the room-joining task. Every
// Options.roomCheckInterval it self-pings each joined room; a room that no
// longer counts us as an occupant, or does not answer within the liveness
// answer time, is reported and joined once again.
#include "sdk/client.h"
#include "xmpp/muc_self_ping.h"

namespace sdk {
namespace {

// Waits `interval`; false when the session closed or the client's context
// ended first. It sleeps the whole interval unless one of them ends, which
// wakes it at once.
bool WaitWhileOpen(const xmpp::Context& ctx, const xmpp::Session& session, std::chrono::milliseconds interval) {
  auto [wait, cancel] = xmpp::Context::WithTimeout(ctx, interval);
  {
    const auto closing = session.Lifetime().OnDone(cancel);
    xmpp::Completion<void> never;
    (void)never.Await(wait);
  }
  cancel();
  return !session.Closed() && !ctx.Done();
}

}  // namespace

void XmppClient::reportJoinFailed(const xmpp::Jid& room, const xmpp::Error& error) {
  reportRoom(RoomLeft(room.Bare(), error.Is(xmpp::Errc::Closed) ? LeftCause::Disconnected : LeftCause::JoinRefused,
                      error.text()));
}

void XmppClient::checkRooms(std::shared_ptr<xmpp::Session> session) {
  if (Options.roomCheckInterval <= std::chrono::milliseconds::zero()) return;
  // A ping that times out counts as a lost room, so it always gets time.
  const auto answerTime = Options.liveness.answer > std::chrono::milliseconds::zero() ? Options.liveness.answer
                                                                                     : xmpp::Liveness{}.answer;
  while (WaitWhileOpen(Ctx, *session, Options.roomCheckInterval)) {
    for (const auto& channel : MucClient.JoinedRooms()) {
      auto [pingCtx, cancel] = xmpp::Context::WithTimeout(Ctx, answerTime);
      const auto answer = xmpp::SelfPing(pingCtx, *session, channel->Occupant());
      cancel();
      if (answer != xmpp::SelfPingAnswer::NotJoined) continue;

      const xmpp::Jid room = channel->Room();
      reportRoom(RoomLeft(room, LeftCause::NotAnOccupant));
      reportRoom(RoomJoining(room, true));
      auto joined = MucClient.Join(Ctx, *session, channel->Occupant());
      if (!joined) {
        reportJoinFailed(room, joined.error());
        continue;
      }
      // A configured room keeps its entry current.
      if (mucChannels.Get(room.String())) mucChannels.Set(room.String(), *joined);
    }
  }
}

}  // namespace sdk
