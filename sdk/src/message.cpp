// Sending text messages and replies, and the two receivers of message
// bodies (direct and room messages).
#include <string>

#include "sdk/client.h"
#include "sdk/output.h"
#include "types_elements.h"
#include "xmpp/printable.h"
#include "xmpp/xml/writer.h"

namespace sdk {
namespace {

constexpr std::string_view kChat = "chat";
constexpr std::string_view kGroupchat = "groupchat";
constexpr std::string_view kLinePrefix = "groupchat ";

// Every line feed of the answered text starts a new quoted line.
std::string QuoteLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append("> ");
  }
  return out;
}

// The record handed to the application starts as the header the router
// parsed, moved in, so its strings keep their exact size and none is
// copied. The body is decoded into it.
XMPPChatMessage StartRecord(xmpp::MessageHeader&& header) { return XMPPChatMessage{{std::move(header)}, {}}; }

}  // namespace

XMPPChatMessage MakeReply(const XMPPChatMessage& originalMsg, const std::string& body) {
  const xmpp::Jid& from = originalMsg.From;
  const std::string& type = originalMsg.Type;
  XMPPChatMessage msg;
  msg.To = from.Bare();

  std::string readableReplyTo;
  if (type == kChat) {
    readableReplyTo = msg.To.String();
  } else if (type == kGroupchat) {
    readableReplyTo = from.Resource();
  }
  // A record that never went through the receivers has no cleaned text;
  // quote what it has.
  const Shared<std::string>& answered = originalMsg.CleanedBody ? originalMsg.CleanedBody : originalMsg.Body;
  // The fallback range counts the bytes the receiver reads: in that form,
  // a byte that is not UTF-8 (a received text cut inside a character) or a
  // control character has become U+FFFD, three bytes.
  const std::string replyFallback = xmpp::xml::AsWrittenText(
      readableReplyTo + " | " + "TODO ago" + "\n> " +
      QuoteLines(answered ? std::string_view(*answered) : std::string_view{}) + "\n");
  msg.Body = MakeShared<std::string>(replyFallback + body);

  std::string replyToID;
  if (type == kGroupchat) {
    // Only an id given by the room itself lets others find the message.
    // Without one the answer is a plain room message with the quote: a room
    // refuses a "chat" message to its own address.
    if (!originalMsg.StanzaID || originalMsg.StanzaID->By.String() != msg.To.String()) {
      msg.Type = kGroupchat;
      return msg;
    }
    replyToID = originalMsg.StanzaID->ID;
  } else {
    replyToID = originalMsg.OriginID ? originalMsg.OriginID->ID : originalMsg.ID;
  }
  msg.Type = type;
  msg.Reply = MakeShared<sdk::Reply>(sdk::Reply{{}, std::move(replyToID), from.String()});
  // The range leaves the closing line feed of the quote outside.
  const auto end = static_cast<std::int64_t>(replyFallback.size()) - 1;
  msg.Fallback = MakeShared<std::vector<sdk::Fallback>>(
      std::vector<sdk::Fallback>{sdk::Fallback{{}, std::string(kReplyNs), FallbackBody{0, end}}});
  return msg;
}

Result<void> XmppClient::Write(const xmpp::xml::Stanza& stanza) {
  auto session = Session.load();
  if (!session) return xmpp::Fail(xmpp::Errc::Closed, "not connected");
  return session->Send(Ctx, stanza);
}

Result<void> XmppClient::SendText(const xmpp::Jid& to, const std::string& body) {
  XMPPChatMessage msg;
  msg.To = to;
  msg.Type = kChat;
  msg.Body = MakeShared<std::string>(body);
  if (auto sent = SendMessage(std::move(msg)); !sent) return std::unexpected(sent.error());
  return {};
}

Result<void> XmppClient::ReplyToEvent(const XMPPChatMessage& originalMsg, const std::string& body) {
  if (auto sent = SendMessage(MakeReply(originalMsg, body)); !sent) return std::unexpected(sent.error());
  return {};
}

std::optional<Error> XmppClient::internalHandleDM(xmpp::MessageHeader&& h, xmpp::xml::ElementView msg) {
  if (!dmHandler) return std::nullopt;
  XMPPChatMessage record = StartRecord(std::move(h));
  if (auto err = detail::DecodeChatMessageBodyInto(msg, &record.From, record)) return err;
  // On the serving thread a write only queues the receipt for the session's
  // one writer, so the receipt costs no thread and no wait, and none is lost
  // to a burst: the reader waits while the writer's queue is full.
  if (record.RequestingDeliveryReceipt()) MarkAsDelivered(record);
  record.ParseReply();
  dmHandler(*this, record);
  return std::nullopt;
}

std::optional<Error> XmppClient::internalHandleGroupMsg(xmpp::MessageHeader&& h, xmpp::xml::ElementView msg) {
  if (!groupMessageHandler) return std::nullopt;
  XMPPChatMessage record = StartRecord(std::move(h));
  if (auto err = detail::DecodeChatMessageBodyInto(msg, &record.From, record, Options.roomUnknown)) return err;
  const xmpp::Jid& from = record.From;
  // The room is the sender's bare address; the line names the full one,
  // which is the room followed by "/" and the resource.
  std::string& room = receivedRoom;
  room.clear();
  if (!from.Local().empty()) room.append(from.Local()).push_back('@');
  room.append(from.Domain());
  auto channel = mucChannels.Get(room);
  std::string& line = receivedLine;
  line.assign(kLinePrefix);
  xmpp::AppendPrintable(line, room);
  if (!from.Resource().empty()) {
    line.push_back('/');
    xmpp::AppendPrintable(line, from.Resource());
  }
  line.append(channel ? ", found channel: true\n" : ", found channel: false\n");
  Print(line);  // the line break is in `line`: one plain write
  record.ParseReply();
  groupMessageHandler(*this, std::move(channel), record);
  return std::nullopt;
}

}  // namespace sdk
