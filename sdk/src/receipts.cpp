// Delivery receipts and displayed markers: sending them for received
// messages, and the receivers that hand incoming ones to the application.
#include "sdk/client.h"
#include "sdk/output.h"
#include "xmpp/printable.h"

namespace sdk {

void XmppClient::MarkAsDelivered(const XMPPChatMessage& orignalMSG) {
  DeliveryReceiptResponse receipt;
  receipt.To = orignalMSG.From.Bare();
  receipt.Type = orignalMSG.Type;
  receipt.Received.ID = orignalMSG.ID;
  // This runs on a task nobody waits for: the output is the only report.
  if (auto sent = Write(Encode(receipt)); !sent) PrintLine(xmpp::Printable(sent.error().text()));
}

Result<ReadReceiptResponse> MakeDisplayedMarker(const XMPPChatMessage& orignalMSG) {
  const xmpp::Jid room = orignalMSG.From.Bare();
  std::string id;
  if (orignalMSG.Type == "groupchat") {
    if (!orignalMSG.StanzaID) return xmpp::Fail(xmpp::Errc::Other, "stanza id is nil");
    // Only the room's own id means the same message to every occupant.
    if (orignalMSG.StanzaID->By.String() != room.String()) {
      return xmpp::Fail(xmpp::Errc::Other, "stanza id is not set by group host");
    }
    id = orignalMSG.StanzaID->ID;
  } else {
    id = orignalMSG.ID;
  }
  ReadReceiptResponse marker;
  marker.To = room;
  marker.Type = orignalMSG.Type;
  marker.Displayed.ID = std::move(id);
  return marker;
}

Result<void> XmppClient::MarkAsRead(const XMPPChatMessage& orignalMSG) {
  auto marker = MakeDisplayedMarker(orignalMSG);
  if (!marker) return std::unexpected(std::move(marker.error()));
  return Write(Encode(*marker));
}

std::optional<Error> XmppClient::internalHandleDeliveryReceipt(const xmpp::MessageHeader& h,
                                                               xmpp::xml::ElementView msg) {
  if (!deliveryReceiptHandler) return std::nullopt;
  auto receipt = DecodeDeliveryReceiptBody(msg);
  if (!receipt) return receipt.error();
  deliveryReceiptHandler(*this, h.From, receipt->Received.ID);
  return std::nullopt;
}

std::optional<Error> XmppClient::internalHandleReadReceipt(const xmpp::MessageHeader& h,
                                                           xmpp::xml::ElementView msg) {
  if (!readReceiptHandler) return std::nullopt;
  auto marker = DecodeReadReceiptBody(msg);
  if (!marker) return marker.error();
  readReceiptHandler(*this, h.From, marker->Displayed.ID);
  return std::nullopt;
}

}  // namespace sdk
