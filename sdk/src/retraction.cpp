// The receiver of room and private messages that retract, moderate or react
// to an earlier one without a body (those with a body come through the
// room-message and direct-message routes).
#include "sdk/client.h"
#include "types_elements.h"

namespace sdk {

std::optional<Error> XmppClient::internalHandleRoomRetraction(const xmpp::MessageHeader& h,
                                                              xmpp::xml::ElementView msg) {
  if (!RetractionHandler || !IsBodylessEdit(msg)) return std::nullopt;
  XMPPChatMessage record{{h}, {}};
  if (auto err = detail::DecodeChatMessageBodyInto(msg, &h.From, record)) return err;
  record.ParseReply();
  RetractionHandler(*this, record);
  return std::nullopt;
}

}  // namespace sdk
