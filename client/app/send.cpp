#include "app/send.h"

#include <QPointer>

#include "app/app_state.h"
#include "app/current_conversation.h"
#include "app/dialogs.h"
#include "app/presentation.h"
#include "app/ui_queue.h"
#include "base/log.h"
#include "base/ui_thread.h"
#include "conversation/received_stanza.h"
#include "sdk/types.h"
#include "timeline/message_list.h"
#include "xmpp/printable.h"
#include "xmpp/stanza_ids.h"

namespace zell {
namespace {

constexpr std::string_view kGroupchat = "groupchat";

// A plain message.
sdk::XMPPChatMessage Plain(const std::string& activeMucJid, std::string typ, std::string text) {
  sdk::XMPPChatMessage msg;
  auto to = xmpp::Jid::Parse(activeMucJid);
  if (to) msg.To = *to;
  msg.Type = std::move(typ);
  msg.Body = sdk::MakeShared<std::string>(std::move(text));
  return msg;
}

// A room message of ours is kept until the room sends it back: it carries
// an origin id to be known by (also its stanza id, so that an error answer
// names it too).
void AwaitEcho(MucTab& tab, sdk::XMPPChatMessage& msg, const std::string& text) {
  if (msg.Type != kGroupchat) return;
  const std::string id = xmpp::RandomStanzaId();
  msg.ID = id;
  msg.OriginID = sdk::MakeShared<sdk::OriginID>(sdk::OriginID{{}, id});
  tab.Echoes.Expect({id, tab.State.nick.empty() ? tab.Nick : tab.State.nick, text});
}

// The entry holds the draft of the tab shown only: a text comes back into
// it while its own tab is shown and the user has not started a new one.
void GiveBackText(const AppState& state, const std::shared_ptr<MucTab>& tab, QPlainTextEdit* entry,
                  const std::string& text) {
  if (entry == nullptr || CurrentConversation(state) != tab || !entry->toPlainText().isEmpty()) return;
  entry->setPlainText(QString::fromStdString(text));
}

// Queued on the UI thread by a send task whose write failed: the error
// dialog, and the text back into the entry, so nothing typed is lost.
void ReportFailedSend(AppState& state, std::shared_ptr<MucTab> tab, QPointer<QPlainTextEdit> entry,
                      std::string text, xmpp::Error err) {
  qCDebug(lcClient).noquote() << "send failed:" << QString::fromStdString(xmpp::Printable(err.text()));
  RunOnUiThread([&state, tab = std::move(tab), entry, text = std::move(text), err = std::move(err)] {
    ShowError(state.w.get(), err);
    GiveBackText(state, tab, entry.data(), text);
  });
}

}  // namespace

void ShowNotEchoed(AppState& state, const std::shared_ptr<MucTab>& tab,
                   std::vector<AwaitedEchoes::Own> lost) {
  if (lost.empty()) return;
  RunOnUiThread([&state, tab, lost = std::move(lost)] {
    for (const auto& own : lost) {
      Message m;
      m.Author = "You";
      m.Content = own.text;
      m.ID = own.originId;
      m.SendFailure = kNotEchoed;
      PresentMessage(state, tab, std::move(m));
    }
    auto* entry = state.w ? state.w->findChild<QPlainTextEdit*>(QStringLiteral("entry")) : nullptr;
    GiveBackText(state, tab, entry, lost.front().text);
  });
}

void ShowEveryNotEchoed(AppState& state) {
  AssertUiThread();
  if (state.tabs == nullptr) return;
  for (int i = 0; i < state.tabs->count(); ++i) {
    auto tab = state.chatTabs.FindByScroller(state.tabs->widget(i));
    if (tab) ShowNotEchoed(state, tab, tab->Echoes.TakeAll());
  }
}

void SendAction(AppState& state, QPlainTextEdit& entry, sdk::XmppClient& client) {
  AssertUiThread();
  std::string text = entry.toPlainText().toStdString();
  auto tab = CurrentConversation(state);
  if (!tab) return;
  const std::string activeMucJid = ChatTabKey(tab->Jid);
  if (activeMucJid.empty()) return;
  const bool isMuc = tab->isMuc;

  sdk::XMPPChatMessage msg;
  if (state.replying) {
    const Message* selected = SelectedRecord(state, *tab);
    // Nothing to answer (no row, or one that came from no stanza): the
    // entry keeps its text.
    if (selected == nullptr || !CameFromStanza(*selected)) return;
    msg = MakeAnswer(*tab, *selected, text);
  } else {
    msg = Plain(activeMucJid, isMuc ? std::string(kGroupchat) : "chat", text);
  }
  AwaitEcho(*tab, msg, text);
  // Only a room sends a message back; anything else (a one-to-one message,
  // an answer to an occupant's private message) is shown at once.
  const bool showAtOnce = msg.Type != kGroupchat;

  // The task owns its copies; the entry is reached again only on the UI
  // thread, through a guarded pointer.
  QPointer<QPlainTextEdit> guardedEntry(&entry);
  // Through SendMessage, so an error answer finds its way back to the tab.
  state.tasks.Spawn([&state, &client, guardedEntry, tab, msg = std::move(msg), text]() mutable {
    const std::string id = msg.ID;
    auto written = client.SendMessage(std::move(msg));
    if (written) return;
    // Told by the error dialog: not awaited any more.
    if (!id.empty()) tab->Echoes.Forget(id);
    ReportFailedSend(state, tab, guardedEntry, text, written.error());
  });

  if (showAtOnce) {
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
