#pragma once
// What a room tells about an occupant in the muc#user `x` of a presence
// (XEP-0045): status codes, the occupant's item and, when the room is
// destroyed, the destroy element. Texts from the room are cut to a bound so
// a hostile room cannot make us keep large strings per presence.
#include <bitset>
#include <optional>
#include <string>

#include "xmpp/xml/element.h"

namespace xmpp {

// Status codes this client acts on.
namespace muc_status {
inline constexpr int kSelf = 110;
inline constexpr int kCreated = 201;
inline constexpr int kNickAssigned = 210;
inline constexpr int kBanned = 301;
inline constexpr int kNickChanged = 303;
inline constexpr int kKicked = 307;
inline constexpr int kAffiliationChanged = 321;
inline constexpr int kMembersOnly = 322;
inline constexpr int kShutdown = 332;
}  // namespace muc_status

struct MucUserInfo {
  // The status codes present (three digits; others are ignored), as a set,
  // so that no number of codes can hide one.
  std::bitset<1000> statusCodes;
  std::string affiliation;       // of the item, or empty
  std::string role;
  std::string nick;              // item@nick: the new nick with 303
  std::string actor;             // item/actor@nick, else its jid
  std::string reason;            // item/reason
  bool destroyed = false;
  std::string alternateVenue;    // destroy@jid
  std::string destroyReason;     // destroy/reason

  bool Has(int code) const;
};

inline constexpr std::size_t kMaxMucText = 1024;

// The first muc#user `x` of `presence`, or none when it has none.
std::optional<MucUserInfo> ReadMucUser(xml::ElementView presence);

}  // namespace xmpp
