#pragma once
// Conversation records and the creation of a conversation tab.
#include <QByteArray>
#include <QListView>
#include <QPointer>
#include <deque>
#include <string>
#include <vector>

#include "sdk/client.h"
#include "sdk/types.h"
#include "xmpp/jid.h"

namespace zell {

struct AppState;

// A picture file: its name (the link it came from) and its raw bytes.
struct ImageResource {
  std::string Name;
  QByteArray Bytes;
  bool Empty() const { return Bytes.isEmpty(); }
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
};

// Stored in Message::ReplyID for a received message that is not a reply.
inline constexpr const char* kNotAReply = "VEDEZURORE:UNAVAILABLE";

// One conversation tab. `Jid`, `Nick` and `isMuc` never change after
// creation and may be read from any thread; `Messages` and `Scroller` are
// touched on the UI thread only.
struct MucTab {
  xmpp::Jid Jid;
  std::string Nick;
  // A deque: appending never moves the records already shown.
  std::deque<Message> Messages;
  QPointer<QListView> Scroller;  // the tab's list view, also the tab's content
  bool isMuc = false;
};

// The key of a conversation in chatTabs: the address in text form, with its
// resource when it has one.
std::string ChatTabKey(const xmpp::Jid& jid);

// Adds a conversation tab at the end of `tabs` unless one with the same key
// exists; the selected tab stays selected. UI thread.
void addChatTab(AppState& state, bool isMuc, const xmpp::Jid& chatJid, const std::string& nick);

// One tab per configured room of `login` that parses as an address, in
// file order, each with the display name as nickname. Entries that do not
// parse are skipped without a message. UI thread, during start-up.
void AddConfiguredRoomTabs(AppState& state, const sdk::LoginInfo& login);

}  // namespace zell
