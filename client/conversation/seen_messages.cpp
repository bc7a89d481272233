#include "conversation/seen_messages.h"

namespace zell {
namespace {

// NUL cannot occur in XML text or addresses, so it separates the parts of a
// key unambiguously.
std::string_view OriginKey(const MessageIdentity& id, std::string& key) {
  key.clear();
  key.append(id.sender).push_back('\0');
  key.append(id.originId);
  return key;
}

std::string_view StampedKey(const MessageIdentity& id, std::string& key) {
  key.clear();
  key.append(id.sender).push_back('\0');
  key.append(id.body).push_back('\0');
  key.append(id.delayStamp);
  return key;
}

// The `stamp` of the message's `delay` element, or empty; refers into `msg`.
std::string_view DelayStampIn(const sdk::XMPPChatMessage& msg) {
  if (!msg.Unknown) return {};
  for (const sdk::UnknownElement& e : *msg.Unknown) {
    if (e.XMLName.Local != "delay" || e.XMLName.Space != xmpp::kDelayNs) continue;
    for (const sdk::UnknownAttr& a : e.Attrs) {
      if (a.Space.empty() && a.Local == "stamp") return a.Value;
    }
  }
  return {};
}

}  // namespace

std::string DelayStampOf(const sdk::XMPPChatMessage& msg) { return std::string(DelayStampIn(msg)); }

MessageIdentity IdentityOf(const sdk::XMPPChatMessage& msg, std::string_view delayStamp) {
  MessageIdentity id;
  id.sender = msg.From.String();
  // Only the id the room gave counts: one by anybody else says nothing about
  // the room's copy.
  if (msg.StanzaID && !msg.StanzaID->ID.empty() && msg.StanzaID->By.IsBareOf(msg.From)) {
    id.roomStanzaId = msg.StanzaID->ID;
  }
  if (msg.OriginID) id.originId = msg.OriginID->ID;
  if (msg.Body) id.body = *msg.Body;
  id.delayStamp = DelayStampIn(msg);
  if (id.delayStamp.empty()) id.delayStamp = delayStamp;
  return id;
}

bool SeenMessages::Contains(const MessageIdentity& id) const {
  const bool hasStanzaId = !id.roomStanzaId.empty();
  const bool hasOrigin = !id.originId.empty();
  if (hasStanzaId && stanzaIds_.contains(digest_(id.roomStanzaId))) return true;
  if (hasOrigin) {
    const std::uint64_t key = digest_(OriginKey(id, scratch_));
    // A shown message that had a stanza id too was compared by it above.
    if (origins_[0].contains(key)) return true;
    if (!hasStanzaId && origins_[1].contains(key)) return true;
  }
  if (id.delayStamp.empty()) return false;
  const std::uint64_t key = digest_(StampedKey(id, scratch_));
  for (int s = 0; s < 2; ++s) {
    if (hasStanzaId && s == 1) continue;
    for (int o = 0; o < 2; ++o) {
      if (hasOrigin && o == 1) continue;
      if (stamped_[static_cast<std::size_t>(s)][static_cast<std::size_t>(o)].contains(key)) return true;
    }
  }
  return false;
}

void SeenMessages::Add(const MessageIdentity& id) {
  const bool hasStanzaId = !id.roomStanzaId.empty();
  const bool hasOrigin = !id.originId.empty();
  if (hasStanzaId) stanzaIds_.insert(digest_(id.roomStanzaId));
  if (hasOrigin) origins_[hasStanzaId ? 1 : 0].insert(digest_(OriginKey(id, scratch_)));
  if (!id.delayStamp.empty()) stamped_[hasStanzaId ? 1 : 0][hasOrigin ? 1 : 0].insert(digest_(StampedKey(id, scratch_)));
}

bool SeenMessages::Admit(const MessageIdentity& id) {
  if (Contains(id)) return false;
  Add(id);
  return true;
}

}  // namespace zell
