#pragma once
// The menu commands. Each runs on the UI thread when its menu item is
// chosen.
#include "sdk/client.h"

namespace zell {

struct AppState;

void AboutCommand(AppState& state);                                                           // mit
void JoinRoomCommand(AppState& state, const sdk::LoginInfo& login, sdk::XmppClient& client);  // mib
void UploadFileCommand(AppState& state, sdk::XmppClient& client);                             // mic
void ConfigureViewCommand(AppState& state);                                                   // mia
void ClearChatCommand(AppState& state);                                                       // mis
void MarkAsReadCommand(AppState& state, sdk::XmppClient& client);                             // bit
void ToggleReplyingCommand(AppState& state);                                                  // bia

}  // namespace zell
