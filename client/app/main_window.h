#pragma once
// The main window: menu bar, tab container with the welcome tab, and the
// compose bar. Built on the main thread during start-up.
#include "sdk/client.h"

namespace zell {

struct AppState;

inline constexpr const char* kWindowTitle = "zell";
inline constexpr int kWindowSize = 500;
inline constexpr const char* kWelcomeTabLabel = "τίποτα";
inline constexpr const char* kEntryPlaceholder = "Say something, you know you want to.";
inline constexpr const char* kWelcomeText =
    "\n\t\twelcome to zell\n\n\t\tyou are currently not focused on any rooms.\n\t\tyou can add new rooms by "
    "editing your zell.json file.\n\t\tin order to change application settings, refer to the tab-menu with "
    "the "
    "Greek letters. \n\t\tthese buttons allow you to configure the application as well as other "
    "functions.\n\t\t"
    "for more information about the zell project itself, hit the ζ button.\n\t\t";

// Creates state.w and state.tabs (welcome tab only) with the menus and the
// compose bar, wires the menu items and Send to their commands, and leaves
// the window hidden. `login` and `client` outlive the window.
void BuildMainWindow(AppState& state, const sdk::LoginInfo& login, sdk::XmppClient& client);

}  // namespace zell
