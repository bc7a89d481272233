// The user's own occupancy of rooms, as the rooms and the connection tell
// it, and error answers to sent messages.
#include <initializer_list>
#include <string_view>
#include <utility>

#include "sdk/client.h"
#include "sdk/rooms.h"
#include "xmpp/muc_user.h"

namespace sdk {
namespace {

namespace code = xmpp::muc_status;

// The cause of leaving, read from our own unavailable presence; a destroyed
// room counts before any status code it may carry as well.
LeftCause CauseOf(const xmpp::MucUserInfo& info) {
  if (info.destroyed) return LeftCause::Destroyed;
  struct Row {
    int status;
    LeftCause cause;
  };
  constexpr Row kCauses[] = {
      {code::kKicked, LeftCause::Kicked},
      {code::kBanned, LeftCause::Banned},
      {code::kAffiliationChanged, LeftCause::AffiliationChanged},
      {code::kMembersOnly, LeftCause::MembersOnly},
      {code::kShutdown, LeftCause::ServiceShutdown},
  };
  for (const Row& row : kCauses) {
    if (info.Has(row.status)) return row.cause;
  }
  return LeftCause::Other;
}

// A value the room may give, or empty for anything else.
std::string KnownValue(const std::string& value, std::initializer_list<std::string_view> known) {
  for (std::string_view k : known) {
    if (value == k) return value;
  }
  return {};
}

void ReadStanding(RoomPresence& p, const xmpp::MucUserInfo& info) {
  p.Role = KnownValue(info.role, {"moderator", "participant", "visitor"});
  p.Affiliation = KnownValue(info.affiliation, {"owner", "admin", "member", "none"});
  p.Actor = info.actor;
  p.Reason = info.reason;
}

RoomPresence FromOwnPresence(const xmpp::PresenceHeader& h, const xmpp::MucUserInfo& info) {
  RoomPresence p;
  p.Room = h.From.Bare();
  if (h.Type.empty()) {
    p.State = Occupancy::Joined;
    p.Nick = h.From.Resource();
    p.NickAssigned = info.Has(code::kNickAssigned);
    p.Created = info.Has(code::kCreated);
    ReadStanding(p, info);
    return p;
  }
  if (info.Has(code::kNickChanged) && !info.nick.empty()) {
    p.State = Occupancy::Joined;
    p.Nick = info.nick;
    p.NickAssigned = true;
    ReadStanding(p, info);
    return p;
  }
  p.State = Occupancy::Left;
  p.Cause = CauseOf(info);
  p.Actor = info.actor;
  p.Reason = info.destroyed ? info.destroyReason : info.reason;
  p.AlternateVenue = info.alternateVenue;
  return p;
}

}  // namespace

void SentMessages::Remember(Sent sent) {
  if (sent.body.size() > kMaxBody) sent.body.resize(kMaxBody);
  xmpp::MutexLock lock(mu_);
  if (sent_.size() >= kKept) sent_.pop_front();
  sent_.push_back(std::move(sent));
}

std::optional<SentMessages::Sent> SentMessages::Find(const std::string& id) const {
  if (id.empty()) return std::nullopt;
  xmpp::MutexLock lock(mu_);
  for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
    if (it->id == id) return *it;
  }
  return std::nullopt;
}

void XmppClient::reportRoom(const RoomPresence& presence) {
  if (OwnPresenceHandler) OwnPresenceHandler(*this, presence);
}

// Serving task. Only presences that carry status 110 are about us.
std::optional<Error> XmppClient::internalHandleOwnPresence(const xmpp::PresenceHeader& h,
                                                           xmpp::xml::ElementView presence) {
  if (!OwnPresenceHandler) return std::nullopt;
  auto info = xmpp::ReadMucUser(presence);
  if (!info || !info->Has(code::kSelf) || h.From.Local().empty()) return std::nullopt;
  reportRoom(FromOwnPresence(h, *info));
  return std::nullopt;
}

// Serving task. A subject message carries no body (one with a body is a
// message that mentions a subject).
std::optional<Error> XmppClient::internalHandleRoomSubject(const xmpp::MessageHeader& h,
                                                           xmpp::xml::ElementView msg) {
  if (!SubjectHandler || msg.Child("body") || h.From.Local().empty()) return std::nullopt;
  RoomSubject subject;
  subject.SetBy = std::string(h.From.Resource());
  if (auto text = msg.Child("subject")) subject.Text = text->Text();
  SubjectHandler(*this, h.From.Bare(), subject);
  return std::nullopt;
}

// Serving task. Never an error: an odd error message must not end the stream.
std::optional<Error> XmppClient::internalHandleMessageError(const xmpp::MessageHeader& h,
                                                            xmpp::xml::ElementView msg) {
  if (!SendErrorHandler) return std::nullopt;
  MessageError e;
  e.From = h.From;
  e.ID = h.ID;
  e.Error = xmpp::ReadStanzaError(msg).value_or(xmpp::StanzaError{});
  if (auto sent = sentMessages.Find(h.ID)) {
    e.AnswersSent = true;
    e.SentTo = std::move(sent->to);
    e.SentBody = std::move(sent->body);
  }
  SendErrorHandler(*this, e);
  return std::nullopt;
}

// Connection task, when a session has ended: every room it had joined is
// left; they are remembered to tell, once the next session is up, which of
// them are not joined again.
void XmppClient::reportRoomsDisconnected() {
  for (const auto& channel : MucClient.ForgetAll()) {
    joinedWhenLastEnded.insert(channel->Room().String());
    reportRoom(RoomLeft(channel->Room(), LeftCause::Disconnected));
  }
}

// Connection task, once a new session is up: rooms joined in the last one
// that are not among the configured ones stay left.
void XmppClient::reportRoomsNotRejoined() {
  std::set<std::string> configured;
  for (const auto& room : mucsToJoin) configured.insert(room.Bare().String());
  for (const auto& room : std::exchange(joinedWhenLastEnded, {})) {
    if (configured.contains(room)) continue;
    auto jid = xmpp::Jid::Parse(room);
    if (jid) reportRoom(RoomLeft(std::move(*jid), LeftCause::NotRejoined));
  }
}

Result<std::string> XmppClient::SendMessage(XMPPChatMessage msg) {
  if (msg.ID.empty()) msg.ID = Options.stanzaIds ? Options.stanzaIds() : xmpp::RandomStanzaId();
  std::string id = msg.ID;
  sentMessages.Remember({id, msg.To, msg.Body ? *msg.Body : std::string()});
  if (auto written = Write(Encode(msg)); !written) return std::unexpected(written.error());
  return id;
}

}  // namespace sdk
