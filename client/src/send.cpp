#include "send.h"

#include "app_state.h"

namespace zell {

// Sending is not wired yet; the button already calls this.
void SendAction(AppState&, QPlainTextEdit&, sdk::XmppClient&) {}

}  // namespace zell
