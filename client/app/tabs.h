#pragma once
// The creation of conversation tabs.
#include <string>

#include "conversation/records.h"
#include "sdk/client.h"
#include "xmpp/jid.h"

namespace zell {

struct AppState;

// Adds a conversation tab at the end of `tabs` unless one with the same key
// exists; the selected tab stays selected. UI thread.
void addChatTab(AppState& state, bool isMuc, const xmpp::Jid& chatJid, const std::string& nick);

// One tab per configured room of `login` that parses as an address, in
// file order, each with the display name as nickname. Entries that do not
// parse are skipped without a message. UI thread, during start-up.
void AddConfiguredRoomTabs(AppState& state, const sdk::LoginInfo& login);

}  // namespace zell
