#pragma once
// The records of a conversation: one tab and its displayed messages. They
// hold data only; the widgets that show them live in message_list.h.
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "conversation/awaited_echoes.h"
#include "conversation/compact_text.h"
#include "conversation/own_occupant.h"
#include "conversation/room_occupants.h"
#include "conversation/room_ledger.h"
#include "conversation/row_extras.h"
#include "conversation/row_index.h"
#include "sdk/rooms.h"
#include "sdk/types.h"
#include "xmpp/jid.h"

// Only named here: the records hold a reference to the list, and the
// threads that handle records (the connection task) never touch a widget.
class QListView;
class QWidget;

namespace zell {

// A message's picture: the picture decoded at the width it is shown (null
// while none is held) and its own pixel size, valid once a picture arrived
// and kept when the decoded picture is dropped from memory, so the row
// keeps its height. Its name, the link it came from, is the record's
// ImageLink: a picture is stored only for the link the record names.
struct ImageResource {
  QImage Picture;
  QSize Own;
  bool Empty() const { return !Own.isValid(); }
  bool Dropped() const { return Own.isValid() && Picture.isNull(); }
};

// Which id (XEP-0359), beside the stanza's own, a reply to a received
// message or a displayed marker for it names the message by.
enum class AnswerIdKind : std::uint8_t {
  None,             // no such id came with it
  RoomStanzaId,     // a room message's stanza id, given by the room
  ForeignStanzaId,  // a room message's stanza id given by somebody else: unusable
  OriginId,         // a one-to-one message's origin id
};

// What replying to a received message and marking it as read need of its
// stanza, instead of a whole copy of it: that copy held the text a second
// time and some hundred bytes of parsed elements per row. The sender's full
// address is the tab's address with the record's Author as resource, the
// stanza's id is the record's ID, and the received text is the record's
// Content unless its RowExtras keep the text as received. Empty for a
// local record.
struct ReceivedStanza {
  SharedText Type;  // the stanza's type; empty for a local record
  std::string AnswerId;  // the id AnswerKind names; empty for a foreign one
  AnswerIdKind AnswerKind = AnswerIdKind::None;
};

// One displayed message, one row of a conversation list. UI thread only.
// A tab keeps every row for the whole run, so what only some rows carry
// is kept in compact fields (compact_text.h) or in the RowExtras.
struct Message {
  std::string Author;
  std::string Content;    // Markdown source
  std::string ID;         // the received stanza's id; empty for local records
  SharedText ReplyID;     // kNotAReply, or an address naming the replied-to author
  RareText ImageLink;     // last link naming an image file, or empty
  ImageResource Image;    // filled by the image download
  ReceivedStanza Raw;  // what answering it needs of the received stanza
  // When it was sent: the room's delay stamp for history, else the arrival
  // (or the press of Send for a local record); invalid when unknown.
  QDateTime Sent;
  // For a message of ours that the server or room answered with an error:
  // the error's text. Empty for every other record.
  RareText SendFailure;
  // The sender's occupant id (XEP-0421) as the tab's RowIndex keeps it
  // (OccupantKey), 0 when the room gave none: with the Author, it tells
  // who may correct or retract the row.
  std::uint64_t Occupant = 0;
  // Content is the notice of a retraction or moderation.
  bool Retracted = false;
  // A local notice about the room (not anybody's words): dimmed.
  bool RoomNotice = false;
  bool Mentioned = false;  // its text mentioned the user
  // Content is the link pass's rewriting of the received text, which
  // undoing the pass gives back (ReceivedText, received_stanza.h).
  bool LinksRewritten = false;
  // Answered id, received text, correction time, reactions.
  RowExtrasBox More;
};

// A tab's deque stores its records in blocks of 512 bytes: two records to a
// block while a record takes at most 256, one (and a block of its own) once
// it takes more. A new field that few rows need goes into RowExtras.
static_assert(sizeof(Message) <= 256, "a Message record no longer fits two to a deque block");

// Stored in Message::ReplyID for a received message that is not a reply.
inline constexpr const char* kNotAReply = "VEDEZURORE:UNAVAILABLE";

// The user's occupancy of a room as its tab shows it. UI thread only.
struct TabState {
  sdk::Occupancy occupancy = sdk::Occupancy::Joining;
  sdk::LeftCause cause = sdk::LeftCause::None;  // when Left
  std::string nick;           // our nick as the room knows it, once joined
  bool nickAssigned = false;  // the room gave or changed it
  bool created = false;       // the join made a new room
  bool rejoining = false;     // joining again after the room lost us
  bool rejoined = false;      // joined again after the room lost us
  std::string actor;          // who kicked or banned
  std::string reason;         // the room's reason, or a refusal's text
  std::string alternateVenue; // where a destroyed room continues
  std::string role;           // once joined: as the room last said, or empty
  std::string affiliation;    // likewise
};

// A reaction stanza kept until its message arrives.
struct PendingReaction {
  sdk::XMPPChatMessage msg;
  QDateTime arrived;
};

// One conversation tab. `Jid`, `Nick` and `isMuc` never change after
// creation and may be read from any thread; `Messages` and `Scroller` are
// touched on the UI thread only; `Ledger`, `Echoes`, `Own` and `Occupants.inbox` guard
// themselves.
struct MucTab {
  xmpp::Jid Jid;
  std::string Nick;
  // A deque: appending never moves the records already shown.
  std::deque<Message> Messages;
  QPointer<QListView> Scroller;  // the tab's list view, also the tab's content
  QPointer<QWidget> OccupantPane;  // a room tab's side pane beside the list
  bool isMuc = false;
  RoomLedger Ledger;  // what the tab has received, against showing it twice
  AwaitedEchoes Echoes;  // the user's messages the room has not sent back yet
  OwnOccupant Own;  // who the user is in the room
  TabState State;  // UI thread only
  RowIndex Rows{Messages};  // UI thread only: the rows of Messages by their ids
  RoomOccupants Occupants;  // who is in the room: see room_occupants.h
  // UI thread only: reactions to messages the tab has not shown yet, which
  // the catch-up may still bring; few, and dropped after a while.
  std::deque<PendingReaction> PendingReactions;
};

// The key of a conversation in chatTabs: the address in text form, with its
// resource when it has one.
inline std::string ChatTabKey(const xmpp::Jid& jid) { return jid.String(); }

}  // namespace zell
