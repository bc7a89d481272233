#include "conversation/received_stanza.h"

#include <string_view>

#include "text/link_pass.h"

namespace zell {

namespace {

constexpr std::string_view kGroupchat = "groupchat";
constexpr std::string_view kChat = "chat";

}  // namespace

std::string ReceivedText(const Message& m) {
  if (const auto& kept = m.More.Get().ReceivedText) return *kept;
  return m.LinksRewritten ? UndoLinkPass(m.Content) : m.Content;
}

ReceivedStanza KeepForAnswers(const sdk::XMPPChatMessage& msg) {
  ReceivedStanza kept;
  kept.Type = msg.Type;
  // A room message is named by the room's stanza id alone, any other by
  // its origin id when it has one (else by its own id).
  if (msg.Type == kGroupchat) {
    if (!msg.StanzaID) return kept;
    if (!msg.StanzaID->By.IsBareOf(msg.From)) {
      kept.AnswerKind = AnswerIdKind::ForeignStanzaId;
      return kept;
    }
    kept.AnswerKind = AnswerIdKind::RoomStanzaId;
    kept.AnswerId = msg.StanzaID->ID;
  } else if (msg.OriginID) {
    kept.AnswerKind = AnswerIdKind::OriginId;
    kept.AnswerId = msg.OriginID->ID;
  }
  return kept;
}

sdk::XMPPChatMessage AnsweredMessage(const MucTab& tab, const Message& m) {
  sdk::XMPPChatMessage msg;
  const ReceivedStanza& kept = m.Raw;
  if (kept.Type.empty()) return msg;
  msg.Type = kept.Type;
  msg.ID = m.ID;
  // Every message a tab shows came from its address (the handlers find the
  // tab by the sender's bare address), and its Author is the resource. The
  // resource was prepared when the stanza was read, so preparing it again
  // keeps it.
  auto from = tab.Jid.WithResource(m.Author);
  msg.From = from ? std::move(*from) : tab.Jid.Bare();
  switch (kept.AnswerKind) {
    case AnswerIdKind::None:
      break;
    case AnswerIdKind::RoomStanzaId:
      msg.StanzaID = sdk::MakeShared<sdk::StanzaID>(sdk::StanzaID{{}, kept.AnswerId, msg.From.Bare()});
      break;
    case AnswerIdKind::ForeignStanzaId:
      // Any setter but the room: an empty address is none.
      msg.StanzaID = sdk::MakeShared<sdk::StanzaID>(sdk::StanzaID{{}, {}, xmpp::Jid()});
      break;
    case AnswerIdKind::OriginId:
      msg.OriginID = sdk::MakeShared<sdk::OriginID>(sdk::OriginID{{}, kept.AnswerId});
      break;
  }
  const auto& received = m.More.Get().ReceivedText;
  msg.Body = received ? received : sdk::MakeShared<std::string>(ReceivedText(m));
  msg.CleanedBody = msg.Body;
  msg.FallbacksParsed = true;
  return msg;
}

xmpp::Jid AnswerAddress(const MucTab& tab, const sdk::XMPPChatMessage& answered) {
  // Only a room's tab holds private messages from occupants; their records
  // keep the occupant's nick as Author, so `From` is room@service/nick.
  if (tab.isMuc && answered.Type == kChat && !answered.From.Resource().empty()) return answered.From;
  return answered.From.Bare();
}

sdk::XMPPChatMessage MakeAnswer(const MucTab& tab, const Message& m, const std::string& text) {
  const sdk::XMPPChatMessage answered = AnsweredMessage(tab, m);
  sdk::XMPPChatMessage answer = sdk::MakeReply(answered, text);
  answer.To = AnswerAddress(tab, answered);
  return answer;
}

xmpp::Result<sdk::ReadReceiptResponse> MakeMarker(const MucTab& tab, const Message& m) {
  const sdk::XMPPChatMessage marked = AnsweredMessage(tab, m);
  auto marker = sdk::MakeDisplayedMarker(marked);
  if (marker) marker->To = AnswerAddress(tab, marked);
  return marker;
}

}  // namespace zell
