#pragma once
// A room's message archive as the application reads it: pages of archived
// room messages decoded into the records that live room messages get.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sdk/types.h"

namespace sdk {

struct ArchivedRoomMessage {
  // Decoded, ParseReply done; its StanzaID is the room's archive id when the
  // stored copy carried none by the room, and a copy without a `delay`
  // carries one with the archive's stamp among its Unknown elements.
  XMPPChatMessage message;
  std::string delayStamp;   // when the room archived it
};

struct RoomArchivePage {
  std::vector<ArchivedRoomMessage> messages;  // in archive order
  std::string last;        // archive id to continue after; empty when the page was empty
  bool complete = false;   // nothing after this page
  std::optional<std::size_t> count;  // messages the query matched in all, when the room says
  std::size_t undecodable = 0;       // results left out because they did not decode
};

// What a page asks for.
struct RoomArchiveRequest {
  std::string after;      // continue after this archive id (the room's stanza id)
  std::string start;      // or, without `after`, from this time on (XEP-0082)
  std::size_t max = 50;
};

}  // namespace sdk
