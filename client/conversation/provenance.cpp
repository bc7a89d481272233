#include "conversation/provenance.h"

#include "xmpp/mam.h"

namespace zell {

std::string_view RoomDelayStamp(const sdk::XMPPChatMessage& msg) {
  if (!msg.Unknown) return {};
  const std::string room = msg.From.BareString();
  std::string_view stamp;
  for (const sdk::UnknownElement& e : *msg.Unknown) {
    if (e.XMLName.Local != "delay" || e.XMLName.Space != xmpp::kDelayNs) continue;
    std::string_view from, value;
    for (const sdk::UnknownAttr& a : e.Attrs) {
      if (!a.Space.empty()) continue;
      if (a.Local == "from") from = a.Value;
      if (a.Local == "stamp") value = a.Value;
    }
    // The room adds its own after whatever the sender put in: the last one
    // of the room's counts.
    if (from == room && !value.empty()) stamp = value;
  }
  return stamp;
}

}  // namespace zell
