#include "app/send.h"

#include "app/app_state.h"
#include "app/current_conversation.h"
#include "app/dialogs.h"
#include "conversation/message_list.h"
#include "sdk/types.h"
#include "app/ui_queue.h"

namespace zell {
namespace {

// One write of a plain message; a failed write is shown in an error dialog.
void SendPlain(AppState& state, sdk::XmppClient& client, const std::string& activeMucJid, std::string typ,
               std::string text) {
  sdk::XMPPChatMessage msg;
  auto to = xmpp::Jid::Parse(activeMucJid);
  if (to) msg.To = *to;
  msg.Type = std::move(typ);
  msg.Body = sdk::MakeShared<std::string>(std::move(text));
  auto written = client.Write(sdk::Encode(msg));
  if (!written) {
    RunOnUiThread([&state, err = written.error()] { ShowError(state.w.get(), err); });
  }
}

}  // namespace

void SendAction(AppState& state, QPlainTextEdit& entry, sdk::XmppClient& client) {
  std::string text = entry.toPlainText().toStdString();
  auto tab = CurrentConversation(state);
  if (!tab) return;
  const std::string activeMucJid = ChatTabKey(tab->Jid);
  if (activeMucJid.empty()) return;
  const bool isMuc = tab->isMuc;

  std::optional<sdk::XMPPChatMessage> answered;
  if (state.replying) {
    const Message* selected = SelectedRecord(state, *tab);
    if (selected == nullptr) return;  // nothing to answer: the entry keeps its text
    answered = selected->Raw;
  }

  if (answered) {
    state.tasks.Spawn([&client, raw = std::move(*answered), text] {
      // A failed reply is not reported, like a failed read marker.
      (void)client.ReplyToEvent(raw, text);
    });
  } else {
    state.tasks.Spawn([&state, &client, activeMucJid, typ = std::string(isMuc ? "groupchat" : "chat"), text] {
      SendPlain(state, client, activeMucJid, typ, text);
    });
  }

  if (!isMuc) {
    Message local;
    local.Author = "You";
    local.Content = text;
    tab->Messages.push_back(std::move(local));
    RefreshMessageList(*tab);
    RunOnUiThread([&state, tab] {
      if (state.scrollDownOnNewMessage.load()) ScrollMessageListToBottom(*tab);
    });
  }
  entry.clear();
}

}  // namespace zell
