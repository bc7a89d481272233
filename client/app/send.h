#pragma once
// The Send action: runs on the UI thread when Send is pressed. The road of
// one reply from the button to the socket: docs/architecture.md.
#include <QPlainTextEdit>
#include <memory>
#include <vector>

#include "conversation/records.h"
#include "sdk/client.h"

namespace zell {

struct AppState;

void SendAction(AppState& state, QPlainTextEdit& entry, sdk::XmppClient& client);

// Why a room message of the user's that the room never sent back shows as
// not sent.
inline constexpr const char* kNotEchoed = "the connection ended before the room confirmed it";

// Queues, from any thread, a "not sent" row in `tab` for each of `lost`,
// and gives the compose entry the text of the first back when it is empty.
void ShowNotEchoed(AppState& state, const std::shared_ptr<MucTab>& tab, std::vector<AwaitedEchoes::Own> lost);

// Every room message of the user's still awaited, in every tab, as not
// sent: no session will bring them back. UI thread.
void ShowEveryNotEchoed(AppState& state);

}  // namespace zell
