#pragma once
// The error window, shown instead of the main window when the configuration
// file cannot be read or decoded. Main thread, default theme.
#include <QString>

#include "xmpp/error.h"

namespace zell {

struct AppState;

inline constexpr const char* kErrorWindowTitle = "Error";
inline constexpr const char* kReadFailureFormat =
    "Please make sure there is a file named zell.json in the same directory you are running this "
    "executable...\n%1";

enum class ConfigFailure { Read, Decode };

// Creates state.w titled "Error", 500 by 500, shows it and, over it, the
// information dialog for a read failure or the error dialog for a decoding
// failure carrying `error`'s text.
void ShowErrorWindow(AppState& state, ConfigFailure kind, const xmpp::Error& error);

}  // namespace zell
