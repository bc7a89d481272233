#pragma once
// Wire names of the message children this library understands, shared by the
// encoder and the decoder so the two can never disagree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "sdk/options.h"
#include "sdk/types.h"

namespace sdk::detail {

// The single fields and lists of ChatMessageBody that have a child element,
// in the order the encoder writes them.
enum class ChatField : std::uint8_t {
  Body,
  OriginID,
  StanzaID,
  Reply,
  Fallback,
  Request,
  Markable,
  Gone,
  Active,
  Inactive,
  Composing,
  Paused,
};

struct ElementName {
  std::string_view local;
  // The namespace the element must carry, and is written with. Empty for the
  // message `body`: any namespace is accepted and none of its own is written.
  std::string_view ns;
};

// Indexed by ChatField.
inline constexpr std::array<ElementName, 12> kChatElements = {{
    {"body", ""},
    {"origin-id", kSidNs},
    {"stanza-id", kSidNs},
    {"reply", kReplyNs},
    {"fallback", kFallbackNs},
    {"request", kReceiptsNs},
    {"markable", kMarkersNs},
    {"gone", kChatStatesNs},
    {"active", kChatStatesNs},
    {"inactive", kChatStatesNs},
    {"composing", kChatStatesNs},
    {"paused", kChatStatesNs},
}};

constexpr const ElementName& NameOf(ChatField field) { return kChatElements[static_cast<std::size_t>(field)]; }

// Every child of every received message is looked up here, so the names
// are told apart by length first and at most three are compared.
constexpr std::optional<ChatField> FindChatField(std::string_view local) {
  auto match = [local](std::initializer_list<ChatField> fields) -> std::optional<ChatField> {
    for (ChatField f : fields) {
      if (NameOf(f).local == local) return f;
    }
    return std::nullopt;
  };
  using enum ChatField;
  switch (local.size()) {
    case 4: return match({Body, Gone});
    case 5: return match({Reply});
    case 6: return match({Active, Paused});
    case 7: return match({Request});
    case 8: return match({Fallback, Markable, Inactive});
    case 9: return match({OriginID, StanzaID, Composing});
    default: return std::nullopt;
  }
}

// The lookup above knows every name of the table.
constexpr bool FindsEveryChatField() {
  for (std::size_t i = 0; i < kChatElements.size(); ++i) {
    if (FindChatField(kChatElements[i].local) != static_cast<ChatField>(i)) return false;
  }
  return true;
}
static_assert(FindsEveryChatField());

// The `body` inside `fallback`; it lies in its parent's namespace.
inline constexpr std::string_view kFallbackBodyName = "body";
inline constexpr ElementName kReceivedElement{"received", kReceiptsNs};
inline constexpr ElementName kDisplayedElement{"displayed", kMarkersNs};

// Message types that are written as they are; any other is written "normal".
inline constexpr std::array<std::string_view, 5> kMessageTypes = {"chat", "groupchat", "normal", "headline",
                                                                  "error"};

constexpr std::string_view WireMessageType(std::string_view type) {
  for (auto known : kMessageTypes) {
    if (known == type) return known;
  }
  return "normal";
}

// Decodes the children of a received message into `out`, which must be
// fresh; on an error `out` is left half filled and must be dropped. `sender`
// (may be null) is the prepared address the message came from.
// `kept` says which children without a field go into Unknown.
std::optional<xmpp::Error> DecodeChatMessageBodyInto(xmpp::xml::ElementView message, const xmpp::Jid* sender,
                                                     ChatMessageBody& out, RoomUnknown kept = RoomUnknown::All);

// Appends the `error` child of an error reply (RFC 6120 section 8.3).
void AppendStanzaError(xmpp::xml::Builder& b, const xmpp::StanzaError& error);

}  // namespace sdk::detail
