#pragma once
// The records of a conversation: one tab and its displayed messages. They
// hold data only; the widgets that show them live in message_list.h.
#include <QDateTime>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QSize>
#include <deque>
#include <string>

#include "conversation/room_ledger.h"
#include "sdk/types.h"
#include "xmpp/jid.h"

namespace zell {

// A message's picture: its name (the link it came from), the picture
// decoded at the width it is shown (null while none is held) and its own
// pixel size, valid once a picture arrived and kept when the decoded
// picture is dropped from memory, so the row keeps its height.
struct ImageResource {
  std::string Name;
  QImage Picture;
  QSize Own;
  bool Empty() const { return !Own.isValid(); }
  bool Dropped() const { return Own.isValid() && Picture.isNull(); }
};

// One displayed message, one row of a conversation list. UI thread only.
struct Message {
  std::string Author;
  std::string Content;    // Markdown source
  std::string ID;         // the received stanza's id; empty for local records
  std::string ReplyID;    // kNotAReply, or an address naming the replied-to author
  std::string ImageLink;  // last link naming an image file, or empty
  ImageResource Image;    // filled by the image download
  sdk::XMPPChatMessage Raw;
  // When it was sent: the room's delay stamp for history, else the arrival
  // (or the press of Send for a local record); invalid when unknown.
  QDateTime Sent;
};

// Stored in Message::ReplyID for a received message that is not a reply.
inline constexpr const char* kNotAReply = "VEDEZURORE:UNAVAILABLE";

// One conversation tab. `Jid`, `Nick` and `isMuc` never change after
// creation and may be read from any thread; `Messages` and `Scroller` are
// touched on the UI thread only; `Ledger` guards itself.
struct MucTab {
  xmpp::Jid Jid;
  std::string Nick;
  // A deque: appending never moves the records already shown.
  std::deque<Message> Messages;
  QPointer<QListView> Scroller;  // the tab's list view, also the tab's content
  bool isMuc = false;
  RoomLedger Ledger;  // what the tab has received, against showing it twice
};

// The key of a conversation in chatTabs: the address in text form, with its
// resource when it has one.
inline std::string ChatTabKey(const xmpp::Jid& jid) { return jid.String(); }

}  // namespace zell
