#pragma once
// What a joined room tells about its occupants, the user among them: one
// record per room presence, decoded once on the serving task with bounded
// sizes. The handler is an optional field of the client, set before the
// first Connect; it runs on the serving task and must not block.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "xmpp/jid.h"
#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"

namespace sdk {

class XmppClient;

// In the order a room's list shows them: moderators first.
enum class OccupantRole { Moderator, Participant, Visitor, None };
enum class OccupantAffiliation { Owner, Admin, Member, None, Outcast };
// The presence's show, or Available when it has none.
enum class OccupantShow { Available, Chat, Away, ExtendedAway, DoNotDisturb };

// Why an occupant is no longer in the room, when the presence is unavailable.
enum class OccupantExit {
  None,         // still there (available)
  Left,         // went, or the room said no more
  NickChanged,  // 303: the same occupant goes on as NewNick
  Kicked,       // 307
  Banned,       // 301
  Removed,      // 321, 322, 332: an affiliation change, members-only, shutdown
  Destroyed,    // the room is gone
};

struct OccupantPresence {
  static constexpr std::size_t kMaxNick = 1023;       // bytes, as an address's resource part
  static constexpr std::size_t kMaxOccupantId = 128;  // bytes; a longer one is no id

  xmpp::Jid Room;     // bare address
  std::string Nick;   // the occupant's nick: the resource of the room's address
  bool Self = false;  // status 110: the user's own occupant
  bool Available = true;
  OccupantExit Exit = OccupantExit::None;
  std::string NewNick;  // with NickChanged: the nick the occupant goes on with
  OccupantRole Role = OccupantRole::None;
  OccupantAffiliation Affiliation = OccupantAffiliation::None;
  OccupantShow Show = OccupantShow::Available;
  std::string OccupantId;  // XEP-0421, as the room stamped it; empty when none
};

using OccupantPresenceHandler = std::function<void(XmppClient&, const OccupantPresence&)>;

// The occupant record of a room presence (no type, or "unavailable", with a
// muc#user `x`) from an occupant address room@service/nick; none for any
// other presence. Whether the room is one the user is in is the caller's
// question.
std::optional<OccupantPresence> ReadOccupantPresence(const xmpp::PresenceHeader& header,
                                                     xmpp::xml::ElementView presence);

}  // namespace sdk
