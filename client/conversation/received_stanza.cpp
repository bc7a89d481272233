#include "conversation/received_stanza.h"

namespace zell {

ReceivedStanza KeepForAnswers(const sdk::XMPPChatMessage& msg) {
  ReceivedStanza kept;
  kept.Type = msg.Type;
  if (msg.StanzaID) {
    kept.StanzaID = msg.StanzaID->ID;
    kept.StanzaIDBy =
        msg.StanzaID->By.String() == msg.From.Bare().String() ? StanzaIdSetter::Room : StanzaIdSetter::Other;
  }
  if (msg.OriginID && msg.Type != "groupchat") {
    kept.HasOriginID = true;
    kept.OriginID = msg.OriginID->ID;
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
  if (kept.StanzaIDBy != StanzaIdSetter::None) {
    xmpp::Jid by = kept.StanzaIDBy == StanzaIdSetter::Room ? msg.From.Bare() : xmpp::Jid();
    msg.StanzaID = sdk::MakeShared<sdk::StanzaID>(sdk::StanzaID{{}, kept.StanzaID, std::move(by)});
  }
  if (kept.HasOriginID) msg.OriginID = sdk::MakeShared<sdk::OriginID>(sdk::OriginID{{}, kept.OriginID});
  msg.Body = kept.Text ? kept.Text : sdk::MakeShared<std::string>(m.Content);
  msg.CleanedBody = msg.Body;
  msg.FallbacksParsed = true;
  return msg;
}

}  // namespace zell
