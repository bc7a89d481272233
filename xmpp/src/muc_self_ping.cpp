#include "xmpp/muc_self_ping.h"

#include <string_view>

#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"

namespace xmpp {
namespace {

constexpr std::string_view kPingNs = "urn:xmpp:ping";

// The answers of XEP-0410 that still mean "joined": the occupant's client
// does not do pings, or our nick changed in the meantime.
constexpr std::string_view kStillJoined[] = {"service-unavailable", "feature-not-implemented", "item-not-found"};
// The room cannot be asked now: nothing is known.
constexpr std::string_view kUnreachable[] = {"remote-server-not-found", "remote-server-timeout"};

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
  if (!answer) return SelfPingAnswer::Unknown;
  auto root = answer->Root();
  if (root.Attr("type") == "result") return SelfPingAnswer::Joined;
  const std::string condition = ReadStanzaError(root).value_or(StanzaError{}).condition;
  if (OneOf(condition, kStillJoined)) return SelfPingAnswer::Joined;
  if (OneOf(condition, kUnreachable)) return SelfPingAnswer::Unknown;
  return SelfPingAnswer::NotJoined;
}

}  // namespace xmpp
