// Reading a room's archive: whether the room announces one, and one page of
// it at a time, on the current session.
#include <algorithm>
#include <chrono>

#include "sdk/archive.h"
#include "sdk/client.h"
#include "xmpp/stanza.h"

namespace sdk {
namespace {

// A room that does not answer must not hold a catch-up for ever.
constexpr auto kArchiveTimeout = std::chrono::seconds(30);

bool HasDelay(const XMPPChatMessage& msg) {
  if (!msg.Unknown) return false;
  return std::any_of(msg.Unknown->begin(), msg.Unknown->end(), [](const UnknownElement& e) {
    return e.XMLName.Local == "delay" && e.XMLName.Space == xmpp::kDelayNs;
  });
}

}  // namespace

Result<bool> XmppClient::RoomHasArchive(const xmpp::Jid& room) {
  auto session = Session.load();
  if (!session) return xmpp::Fail(xmpp::Errc::Closed, "not connected");
  auto [ctx, cancel] = xmpp::Context::WithTimeout(Ctx, kArchiveTimeout);
  auto info = xmpp::GetDiscoInfo(ctx, *session, room.Bare());
  cancel();
  if (!info) return xmpp::Fail(info.error());
  for (const auto& feature : info->features) {
    if (feature == xmpp::kMamNs) return true;
  }
  return false;
}

Result<RoomArchivePage> XmppClient::FetchRoomArchivePage(const xmpp::Jid& room, const RoomArchiveRequest& request) {
  auto session = Session.load();
  if (!session) return xmpp::Fail(xmpp::Errc::Closed, "not connected");
  xmpp::ArchiveQuery query{room.Bare(), request.after, request.after.empty() ? request.start : std::string(),
                           request.max};
  auto [ctx, cancel] = xmpp::Context::WithTimeout(Ctx, kArchiveTimeout);
  auto page = Archive.Query(ctx, *session, query);
  cancel();
  if (!page) return xmpp::Fail(page.error());

  RoomArchivePage out;
  out.last = std::move(page->last);
  out.complete = page->complete;
  out.count = page->count;
  for (auto& archived : page->messages) {
    const xmpp::xml::ElementView element = archived.message.Root();
    auto header = xmpp::ParseMessageHeader(element);
    // Only room messages of this room belong in its tab.
    if (!header || header->Type != "groupchat" || !(header->From.Bare() == room.Bare()) ||
        (!element.Child("body") && !IsBodylessEdit(element))) {
      ++out.undecodable;
      continue;
    }
    auto body = DecodeChatMessageBody(element, *header);
    if (!body) {
      ++out.undecodable;
      continue;
    }
    ArchivedRoomMessage m{XMPPChatMessage{MessageHeaderOps{std::move(*header)}, std::move(*body)},
                          std::move(archived.delayStamp)};
    // A room's archive id is the stanza id the room gave the message; a
    // copy stored without its stanza-id still gets it, so that it is known
    // as the same message as its live copy.
    if (!archived.archiveId.empty() && (!m.message.StanzaID || !(m.message.StanzaID->By == room.Bare()))) {
      m.message.StanzaID = MakeShared<StanzaID>(StanzaID{{}, archived.archiveId, room.Bare()});
    }
    // The archive's stamp says when the room got the message, as a delay
    // does on the room's history: a copy without a delay of its own carries it.
    if (!m.delayStamp.empty() && !HasDelay(m.message)) {
      std::vector<UnknownElement> unknown = m.message.Unknown ? *m.message.Unknown : std::vector<UnknownElement>{};
      unknown.push_back(UnknownElement{{std::string(xmpp::kDelayNs), "delay"},
                                       "",
                                       {{"", "from", room.Bare().String()}, {"", "stamp", m.delayStamp}}});
      m.message.Unknown = MakeShared<std::vector<UnknownElement>>(std::move(unknown));
    }
    m.message.ParseReply();
    out.messages.push_back(std::move(m));
  }
  return out;
}

}  // namespace sdk
