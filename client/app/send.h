#pragma once
// The Send action: runs on the UI thread when Send is pressed. The road of
// one reply from the button to the socket: docs/architecture.md.
#include <QPlainTextEdit>

#include "sdk/client.h"

namespace zell {

struct AppState;

void SendAction(AppState& state, QPlainTextEdit& entry, sdk::XmppClient& client);

}  // namespace zell
