#include "commands.h"

#include "app_state.h"

namespace zell {

// The commands do nothing yet; the menu items are wired to them already.
void AboutCommand(AppState&) {}
void JoinRoomCommand(AppState&, const sdk::LoginInfo&, sdk::XmppClient&) {}
void UploadFileCommand(AppState&, sdk::XmppClient&) {}
void ConfigureViewCommand(AppState&) {}
void ClearChatCommand(AppState&) {}
void MarkAsReadCommand(AppState&, sdk::XmppClient&) {}
void ToggleReplyingCommand(AppState&) {}

}  // namespace zell
