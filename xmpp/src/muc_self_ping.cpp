#include "xmpp/muc_self_ping.h"

#include <string_view>

#include "xmpp/namespaces.h"
#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"

namespace xmpp {
namespace {

// The only errors that still mean "joined": the room passed the ping on to
// our own client, which does not do pings. Every other error, item-not-found
// included (what a room that has forgotten us, or no longer exists, says),
// means the room no longer counts us.
constexpr std::string_view kStillJoined[] = {"service-unavailable", "feature-not-implemented"};

template <std::size_t N>
bool OneOf(std::string_view condition, const std::string_view (&list)[N]) {
  for (std::string_view c : list) {
    if (c == condition) return true;
  }
  return false;
}

}  // namespace

SelfPingAnswer SelfPing(const Context& ctx, Session& session, const Jid& occupant) {
  xml::Builder b("iq");
  b.Attr("type", "get").Attr("to", occupant.String());
  b.Start("ping", kPingNs).End();
  auto answer = session.SendIq(ctx, std::move(b).Finish());
  // A room that lets the ping go unanswered for the whole of ctx's time is
  // as good as lost; a closed session or a cancelled ctx tells nothing.
  if (!answer) return answer.error().code() == Errc::Timeout ? SelfPingAnswer::NotJoined : SelfPingAnswer::Unknown;
  auto root = answer->Root();
  if (root.Attr("type") == "result") return SelfPingAnswer::Joined;
  const std::string condition = ReadStanzaError(root).value_or(StanzaError{}).condition;
  if (OneOf(condition, kStillJoined)) return SelfPingAnswer::Joined;
  return SelfPingAnswer::NotJoined;
}

}  // namespace xmpp
