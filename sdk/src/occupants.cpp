// Room presences as occupant records, and their route to the application.
#include "sdk/occupants.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "sdk/client.h"
#include "sdk/namespaces.h"
#include "xmpp/muc_user.h"
#include "xmpp/namespaces.h"

namespace sdk {
namespace {

namespace code = xmpp::muc_status;

template <class E>
struct Named {
  std::string_view name;
  E value;
};

template <class E>
E Lookup(std::string_view text, std::initializer_list<Named<E>> table, E otherwise) {
  for (const auto& row : table) {
    if (row.name == text) return row.value;
  }
  return otherwise;
}

OccupantRole RoleOf(std::string_view role) {
  return Lookup<OccupantRole>(role,
                              {{"moderator", OccupantRole::Moderator},
                               {"participant", OccupantRole::Participant},
                               {"visitor", OccupantRole::Visitor}},
                              OccupantRole::None);
}

OccupantAffiliation AffiliationOf(std::string_view affiliation) {
  return Lookup<OccupantAffiliation>(affiliation,
                                     {{"owner", OccupantAffiliation::Owner},
                                      {"admin", OccupantAffiliation::Admin},
                                      {"member", OccupantAffiliation::Member},
                                      {"outcast", OccupantAffiliation::Outcast}},
                                     OccupantAffiliation::None);
}

OccupantShow ShowOf(xmpp::xml::ElementView presence) {
  auto show = presence.Child("show", xmpp::kClientNs);
  if (!show) return OccupantShow::Available;
  return Lookup<OccupantShow>(show->Text(),
                              {{"chat", OccupantShow::Chat},
                               {"away", OccupantShow::Away},
                               {"xa", OccupantShow::ExtendedAway},
                               {"dnd", OccupantShow::DoNotDisturb}},
                              OccupantShow::Available);
}

// A destroyed room counts before any status code it carries as well.
OccupantExit ExitOf(const xmpp::MucUserInfo& info) {
  if (info.destroyed) return OccupantExit::Destroyed;
  if (info.Has(code::kNickChanged) && !info.nick.empty() && info.nick.size() <= OccupantPresence::kMaxNick) {
    return OccupantExit::NickChanged;
  }
  if (info.Has(code::kKicked)) return OccupantExit::Kicked;
  if (info.Has(code::kBanned)) return OccupantExit::Banned;
  for (int removed : {code::kAffiliationChanged, code::kMembersOnly, code::kShutdown}) {
    if (info.Has(removed)) return OccupantExit::Removed;
  }
  return OccupantExit::Left;
}

std::string OccupantIdOf(xmpp::xml::ElementView presence) {
  auto id = presence.Child("occupant-id", kOccupantIdNs);
  if (!id) return {};
  std::string_view text = id->Attr("id").value_or("");
  return text.size() <= OccupantPresence::kMaxOccupantId ? std::string(text) : std::string();
}

}  // namespace

std::optional<OccupantPresence> ReadOccupantPresence(const xmpp::PresenceHeader& header,
                                                     xmpp::xml::ElementView presence) {
  if (header.Type != "" && header.Type != "unavailable") return std::nullopt;
  const xmpp::Jid& from = header.From;
  if (from.Local().empty() || from.Resource().empty() ||
      from.Resource().size() > OccupantPresence::kMaxNick) {
    return std::nullopt;
  }
  auto info = xmpp::ReadMucUser(presence);
  if (!info) return std::nullopt;
  OccupantPresence p;
  p.Room = from.Bare();
  p.Nick = from.Resource();
  p.Self = info->Has(code::kSelf);
  p.Available = header.Type.empty();
  p.Role = RoleOf(info->role);
  p.Affiliation = AffiliationOf(info->affiliation);
  p.Show = ShowOf(presence);
  p.OccupantId = OccupantIdOf(presence);
  if (!p.Available) {
    p.Exit = ExitOf(*info);
    if (p.Exit == OccupantExit::NickChanged) p.NewNick = std::move(info->nick);
  }
  return p;
}

// Serving task. Only a room the user is in, or is joining, speaks for its
// occupants: a presence from any other room is no occupant's, and passes
// as quietly as any presence no route wants (standard output gets no line
// for it). The user's own unavailable presence comes after the room has
// been forgotten (the multi-user-chat client's route runs first), and ends
// the stay all the same.
std::optional<Error> XmppClient::internalHandleOccupantPresence(const xmpp::PresenceHeader& h,
                                                                xmpp::xml::ElementView presence) {
  if (!OccupantHandler) return std::nullopt;
  auto occupant = ReadOccupantPresence(h, presence);
  if (!occupant) return std::nullopt;
  const bool ownExit = occupant->Self && !occupant->Available;
  if (!ownExit && !MucClient.InRoom(occupant->Room)) return std::nullopt;
  OccupantHandler(*this, *occupant);
  return std::nullopt;
}

}  // namespace sdk
