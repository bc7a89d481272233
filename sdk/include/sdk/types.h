#pragma once
// Message records and extension element records with their wire names.
// Optional parts are shared, immutable values (nullptr = absent), so copies
// of a record share them and an absent element is distinct from an empty one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/namespaces.h"
#include "xmpp/error.h"
#include "xmpp/jid.h"
#include "xmpp/stanza.h"
#include "xmpp/xml/element.h"

namespace sdk {

using xmpp::QName;

template <class T>
using Shared = std::shared_ptr<const T>;

template <class T, class... Args>
Shared<T> MakeShared(Args&&... args) {
  return std::make_shared<const T>(std::forward<Args>(args)...);
}

struct OriginID {
  QName XMLName;
  std::string ID;
};

// XEP-0359 stanza id; `By` names the entity that assigned it.
struct StanzaID {
  QName XMLName;
  std::string ID;
  xmpp::Jid By;
};

struct Reply {
  QName XMLName;
  std::string ID;
  std::string To;  // the answered message's author, as plain text
};

struct FallbackBody {
  std::int64_t Start = 0;
  std::int64_t End = 0;
};

struct Fallback {
  QName XMLName;
  std::string For;
  FallbackBody Body;
};

struct DeliveryReceiptRequest {
  QName XMLName;
};
struct ReadReceiptRequest {
  QName XMLName;
};
struct DeliveryReceipt {
  QName XMLName;
  std::string ID;
};
struct ReadReceipt {
  QName XMLName;
  std::string ID;
};
struct ActiveChatstate {
  QName XMLName;
};
struct InactiveChatstate {
  QName XMLName;
};
struct ComposingChatstate {
  QName XMLName;
};
struct PausedChatstate {
  QName XMLName;
};
struct GoneChatstate {
  QName XMLName;
};

struct UnknownAttr {
  std::string Space;
  std::string Local;
  std::string Value;
};

struct UnknownElement {
  QName XMLName;
  std::string Content;  // inner XML, serialised
  std::vector<UnknownAttr> Attrs;
};

// Who a retraction claims to come from.
enum class RetractBy : std::uint8_t {
  None,       // no retraction
  Author,     // the author takes the message back (XEP-0424)
  Moderator,  // the room removes it (XEP-0425)
};

// What a message claims about the sender and about an earlier message:
// the sender's occupant id (XEP-0421), a correction (XEP-0308), a
// retraction or moderation (XEP-0424, XEP-0425, versions 0 and 1) or the
// archive's tombstone of a retracted message. Claims only: who may make
// them is for the application to decide. The elements stay in Unknown too
// where the record keeps them (a room message: see ClientOptions).
struct MessageEdits {
  std::string OccupantId;  // empty when none
  std::string ReplaceId;   // the corrected message's `id`; empty when none
  RetractBy Retract = RetractBy::None;
  // The retracted message: the v0 `apply-to` id or the v1 `retract` id;
  // empty for a tombstone, which is the retracted message itself.
  std::string RetractId;
  std::string Reason;  // a moderator's reason, cut to kMaxReason bytes
  bool Tombstone = false;
  // XEP-0444: the sender's whole set of reactions to the message
  // `ReactionsTo` names (room: its stanza id), distinct, at most
  // kMaxReactions of at most kMaxReactionBytes each; empty clears the set.
  std::string ReactionsTo;
  std::vector<std::string> Reactions;

  static constexpr std::size_t kMaxReason = 512;
  static constexpr std::size_t kMaxReactions = 16;
  static constexpr std::size_t kMaxReactionBytes = 32;
  bool ChangesAnother() const { return !ReplaceId.empty() || Retract != RetractBy::None || !ReactionsTo.empty(); }
};

// Member names equal their record types, so the types are named qualified.
struct ChatMessageBody {
  Shared<std::string> Body;
  Shared<sdk::OriginID> OriginID;
  Shared<sdk::StanzaID> StanzaID;
  Shared<sdk::Reply> Reply;
  Shared<std::vector<sdk::Fallback>> Fallback;  // nullptr or the list, document order
  Shared<DeliveryReceiptRequest> Request;
  Shared<ReadReceiptRequest> Markable;
  Shared<GoneChatstate> GoneChatState;
  Shared<ActiveChatstate> ActiveChatState;
  Shared<InactiveChatstate> InactiveChatState;
  Shared<ComposingChatstate> ComposingChatState;
  Shared<PausedChatstate> PausedChatState;
  Shared<std::vector<UnknownElement>> Unknown;
  // Local fields, set by ParseReply and never written.
  bool FallbacksParsed = false;
  Shared<std::string> CleanedBody;
  Shared<std::string> ReplyFallbackText;
  // Local too: what the message claims about its sender and earlier
  // messages, decoded from children kept in Unknown; null when nothing.
  Shared<MessageEdits> Edits;

  void ParseReply();
  bool RequestingDeliveryReceipt() const { return Request != nullptr; }
  bool RequestingReadReceipt() const { return Markable != nullptr; }
};

// Header operations shared by the three message records.
struct MessageHeaderOps : xmpp::MessageHeader {
  // The `message` start element: type (always), to, from, id, xml:lang.
  xmpp::xml::Stanza StartElement() const;
  // The start element wrapping `payload` (its root, when given).
  xmpp::xml::Stanza Wrap(const xmpp::xml::Stanza* payload) const;
  // An error reply: to and from exchanged, type "error", wrapping the error.
  xmpp::xml::Stanza Error(const xmpp::StanzaError& error) const;
};

struct XMPPChatMessage : MessageHeaderOps, ChatMessageBody {};

struct DeliveryReceiptResponse : MessageHeaderOps {
  DeliveryReceipt Received;
};
struct ReadReceiptResponse : MessageHeaderOps {
  ReadReceipt Displayed;
};
// Decoding views of received acknowledgements.
struct DeliveryReceiptBody {
  DeliveryReceipt Received;
};
struct ReadReceiptBody {
  ReadReceipt Displayed;
};

// Wire form. Encoding writes `message` with no namespace of its own, the
// attributes id, to, from, xml:lang, type, and the children in field order.
xmpp::xml::Stanza Encode(const XMPPChatMessage& msg);
xmpp::xml::Stanza Encode(const DeliveryReceiptResponse& msg);
xmpp::xml::Stanza Encode(const ReadReceiptResponse& msg);

// The message that answers `originalMsg` with `body`: a reply quoting the
// answered text (its CleanedBody, else its Body) with the quote marked as
// fallback, addressed to the sender's bare address. A room message that the
// room gave no stanza id of its own cannot be referenced: the answer is then
// a plain "groupchat" message to the room holding the quote and `body`.
XMPPChatMessage MakeReply(const XMPPChatMessage& originalMsg, const std::string& body);

// The displayed marker (XEP-0333) for `originalMsg`, addressed to the
// sender's bare address with the message's type. It names a room message
// by the stanza id the room gave it, which one without such an id lacks
// (Errc::Other); any other message by its `id`.
xmpp::Result<ReadReceiptResponse> MakeDisplayedMarker(const XMPPChatMessage& originalMsg);

// Decoding of a received `message` element (errors: Errc::Decode).
xmpp::Result<ChatMessageBody> DecodeChatMessageBody(xmpp::xml::ElementView message);
// The same, given the header parsed from the message: an address in the
// payload that repeats the sender's bare address is taken from the header
// rather than prepared again.
xmpp::Result<ChatMessageBody> DecodeChatMessageBody(xmpp::xml::ElementView message,
                                                    const xmpp::MessageHeader& header);
// True when `message` has no body but retracts, moderates or reacts to
// another message, or is the archive's tombstone of one.
bool IsBodylessEdit(xmpp::xml::ElementView message);
xmpp::Result<DeliveryReceiptBody> DecodeDeliveryReceiptBody(xmpp::xml::ElementView message);
xmpp::Result<ReadReceiptBody> DecodeReadReceiptBody(xmpp::xml::ElementView message);

}  // namespace sdk
