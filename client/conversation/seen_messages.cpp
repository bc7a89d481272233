#include "conversation/seen_messages.h"

namespace zell {
namespace {

constexpr std::string_view kGroupchat = "groupchat";

// Every key starts with the message's kind and its sender. NUL cannot occur
// in XML text or addresses, so it separates the parts of a key
// unambiguously.
std::string& Start(const MessageIdentity& id, char part, std::string& key) {
  key.clear();
  key.push_back(id.roomMessage ? 'g' : 'p');
  key.push_back(part);
  key.append(id.sender).push_back('\0');
  return key;
}

std::string_view StanzaIdKey(const MessageIdentity& id, std::string& key) {
  return Start(id, 's', key).append(id.roomStanzaId);
}

std::string_view OriginKey(const MessageIdentity& id, std::string& key) {
  return Start(id, 'o', key).append(id.originId);
}

std::string_view StampedKey(const MessageIdentity& id, std::string& key) {
  Start(id, 't', key).append(id.body).push_back('\0');
  return key.append(id.delayStamp);
}

}  // namespace

MessageIdentity IdentityOf(const sdk::XMPPChatMessage& msg, std::string_view roomStamp) {
  MessageIdentity id;
  id.roomMessage = msg.Type == kGroupchat;
  id.sender = msg.From.String();
  // Only the id the room gave a room message counts: one by anybody else,
  // or on a private message (which the room passes on as it came), says
  // nothing about the room's copy.
  if (id.roomMessage && msg.StanzaID && !msg.StanzaID->ID.empty() && msg.StanzaID->By.IsBareOf(msg.From)) {
    id.roomStanzaId = msg.StanzaID->ID;
  }
  if (msg.OriginID) id.originId = msg.OriginID->ID;
  if (msg.Body) id.body = *msg.Body;
  id.delayStamp = roomStamp;
  return id;
}

bool SeenMessages::Contains(const MessageIdentity& id) const {
  const bool hasStanzaId = !id.roomStanzaId.empty();
  const bool hasOrigin = !id.originId.empty();
  if (hasStanzaId && stanzaIds_.contains(digest_(StanzaIdKey(id, scratch_)))) return true;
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
  if (hasStanzaId) stanzaIds_.insert(digest_(StanzaIdKey(id, scratch_)));
  if (hasOrigin) origins_[hasStanzaId ? 1 : 0].insert(digest_(OriginKey(id, scratch_)));
  if (!id.delayStamp.empty()) stamped_[hasStanzaId ? 1 : 0][hasOrigin ? 1 : 0].insert(digest_(StampedKey(id, scratch_)));
}

bool SeenMessages::Admit(const MessageIdentity& id) {
  if (Contains(id)) return false;
  Add(id);
  return true;
}

}  // namespace zell
