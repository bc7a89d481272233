#include "app/send.h"

#include <QPointer>

#include "app/app_state.h"
#include "app/current_conversation.h"
#include "app/dialogs.h"
#include "app/log.h"
#include "app/ui_queue.h"
#include "conversation/message_list.h"
#include "conversation/received_stanza.h"
#include "sdk/types.h"
#include "xmpp/printable.h"

namespace zell {
namespace {

// One write of a plain message.
xmpp::Result<void> SendPlain(sdk::XmppClient& client, const std::string& activeMucJid, std::string typ,
                             std::string text) {
  sdk::XMPPChatMessage msg;
  auto to = xmpp::Jid::Parse(activeMucJid);
  if (to) msg.To = *to;
  msg.Type = std::move(typ);
  msg.Body = sdk::MakeShared<std::string>(std::move(text));
  // Through SendMessage, so an error answer finds its way back to the tab.
  if (auto sent = client.SendMessage(std::move(msg)); !sent) return std::unexpected(sent.error());
  return {};
}

// Queued on the UI thread by a send task whose write failed: the error
// dialog, and the text back into the entry unless the user has started a
// new one meanwhile, so nothing typed is lost.
void ReportFailedSend(AppState& state, QPointer<QPlainTextEdit> entry, std::string text, xmpp::Error err) {
  qCDebug(lcClient).noquote() << "send failed:" << QString::fromStdString(xmpp::Printable(err.text()));
  RunOnUiThread([&state, entry, text = std::move(text), err = std::move(err)] {
    ShowError(state.w.get(), err);
    if (entry && entry->toPlainText().isEmpty()) entry->setPlainText(QString::fromStdString(text));
  });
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
    answered = AnsweredMessage(*tab, *selected);
  }

  // The task owns its copies; the entry is reached again only on the UI
  // thread, through a guarded pointer.
  QPointer<QPlainTextEdit> guardedEntry(&entry);
  if (answered) {
    state.tasks.Spawn([&state, &client, guardedEntry, raw = std::move(*answered), text] {
      auto replied = client.ReplyToEvent(raw, text);
      if (!replied) ReportFailedSend(state, guardedEntry, text, replied.error());
    });
  } else {
    state.tasks.Spawn(
        [&state, &client, guardedEntry, activeMucJid, typ = std::string(isMuc ? "groupchat" : "chat"), text] {
          auto written = SendPlain(client, activeMucJid, typ, text);
          if (!written) ReportFailedSend(state, guardedEntry, text, written.error());
        });
  }

  if (!isMuc) {
    Message local;
    local.Author = "You";
    local.Content = text;
    local.Sent = QDateTime::currentDateTimeUtc();
    tab->Messages.push_back(std::move(local));
    RefreshMessageList(*tab);
    RunOnUiThread([&state, tab] {
      if (state.scrollDownOnNewMessage.load()) ScrollMessageListToBottom(*tab);
    });
  }
  entry.clear();
}

}  // namespace zell
