#include "app/commands.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>

#include "app/app_state.h"
#include "app/current_conversation.h"
#include "app/dialogs.h"
#include "app/room_state.h"
#include "app/tabs.h"
#include "app/ui_queue.h"
#include "app/upload_progress.h"
#include "base/isolate.h"
#include "base/log.h"
#include "base/qt_string.h"
#include "base/ui_thread.h"
#include "conversation/received_stanza.h"
#include "sdk/output.h"
#include "xmpp/printable.h"

namespace zell {
namespace {

// Joins one room on the current session; runs on a task of its own.
void JoinTask(AppState& state, sdk::XmppClient& client, const xmpp::Jid& roomJid, const std::string& nick) {
  auto joined = [&]() -> xmpp::Result<std::shared_ptr<xmpp::MucChannel>> {
    // The presence goes to the room with the typed nick as resource.
    auto occupant = roomJid.Bare().WithResource(nick);
    if (!occupant) return xmpp::Fail(occupant.error());
    auto session = client.Session.load();
    if (!session) return xmpp::Fail(xmpp::Errc::Closed, "not connected");
    return client.MucClient.Join(client.Ctx, *session, *occupant);
  }();
  // The channel is not kept: the room is neither in mucChannels nor joined
  // again after a reconnection. Success shows through the room's presence.
  if (!joined) {
    RunOnUiThread([&state, room = roomJid.Bare(), err = joined.error()] {
      PresentRoomPresence(state, sdk::RoomLeft(room, sdk::LeftCause::JoinRefused, err.text()));
      ShowError(state.w.get(), err);
    });
  }
}

// Uploads one file under its transfer's context, which the progress
// dialog's Cancel ends; runs on a task of its own.
void UploadTask(AppState& state, sdk::XmppClient& client, std::shared_ptr<UploadTransfer> transfer,
                std::string filename, std::string bytes) {
  auto link = client.UploadFileFromBytes(
      transfer->ctx, filename, bytes, client.UploadLimits(),
      [&transfer = *transfer](std::int64_t sent, std::int64_t) { transfer.sent.store(sent); });
  // The record goes back to the UI thread with the outcome, which closes
  // its dialog there.
  RunOnUiThread([&state, transfer = std::move(transfer), link = std::move(link)] {
    CloseUploadProgress(*transfer);
    if (!link) {
      // The user's own Cancel needs no dialog to say so.
      if (link.error().Is(xmpp::Errc::Cancelled) && transfer->ctx.Done()) {
        qCDebug(lcClient) << "upload cancelled";
        return;
      }
      ShowError(state.w.get(), link.error());
      return;
    }
    state.a->clipboard()->setText(Q(*link));
    // The link goes to the clipboard as the server gave it; the dialog shows
    // it without the directional controls that could disguise it.
    ShowInformation(state.w.get(), QStringLiteral("file successfully uploaded\nURL copied to your clipboard"),
                    IsolatedText(*link));
  });
}

}  // namespace

void AboutCommand(AppState& state) {
  AssertUiThread();
  ShowInformation(state.w.get(), QStringLiteral("about zell"),
                  QStringLiteral("the XMPP client from hell\n\nzell is an experimental XMPP client\n"
                                 "written by the zell developers"));
}

void JoinRoomCommand(AppState& state, const sdk::LoginInfo& login, sdk::XmppClient& client) {
  AssertUiThread();
  auto* nickEntry = new QLineEdit(Q(login.DisplayName));
  nickEntry->setObjectName(QStringLiteral("nickEntry"));
  auto* roomEntry = new QLineEdit;
  roomEntry->setObjectName(QStringLiteral("roomEntry"));
  QPointer<QLineEdit> nickRef(nickEntry), roomRef(roomEntry);
  ShowForm(state.w.get(), QStringLiteral("join a MUC"),
           {{QStringLiteral("Nick"), nickEntry}, {QStringLiteral("MUC address"), roomEntry}}, QStringLiteral("join"),
           QStringLiteral("cancel"), [&state, &client, nickRef, roomRef](bool join) {
             if (!join || !nickRef || !roomRef) return;
             auto roomJid = xmpp::Jid::Parse(roomRef->text().toStdString());
             if (!roomJid) {
               ShowError(state.w.get(), roomJid.error());
               return;
             }
             const std::string nick = nickRef->text().toStdString();
             state.tasks.Spawn([&state, &client, room = *roomJid, nick] { JoinTask(state, client, room, nick); });
             // The tab comes at once, whatever the join's answer will be, and
             // shows the join under way. The answer reaches the tab through
             // the UI queue, so after this.
             addChatTab(state, true, *roomJid, nick);
             if (auto tab = state.chatTabs.Find(ChatTabKey(*roomJid))) tab->Ledger.BeginJoinHistory();
             PresentRoomPresence(state, sdk::RoomJoining(roomJid->Bare()));
           });
}

void UploadFileCommand(AppState& state, sdk::XmppClient& client) {
  AssertUiThread();
  ShowFileOpen(state.w.get(), [&state, &client](std::optional<xmpp::Result<ChosenFile>> chosen) {
    if (!chosen) return;  // cancelled
    if (!*chosen) {
      ShowError(state.w.get(), chosen->error());
      return;
    }
    const QByteArray content = (*chosen)->reader->readAll();
    std::string filename = QUrl::fromLocalFile((*chosen)->path).toString().toStdString();
    auto transfer = std::make_shared<UploadTransfer>(content.size());
    ShowUploadProgress(state.w.get(), QFileInfo((*chosen)->path).fileName(), transfer);
    state.tasks.Spawn([&state, &client, transfer, filename = std::move(filename), bytes = content.toStdString()] {
      UploadTask(state, client, transfer, filename, bytes);
    });
  });
}

void ConfigureViewCommand(AppState& state) {
  AssertUiThread();
  auto* ch = new QCheckBox;
  ch->setObjectName(QStringLiteral("scrollView"));
  ch->setChecked(state.scrollDownOnNewMessage.load());
  auto* ch2 = new QCheckBox;
  ch2->setObjectName(QStringLiteral("notiView"));
  ch2->setChecked(state.notifications.load());
  QPointer<QCheckBox> chRef(ch), ch2Ref(ch2);
  ShowForm(state.w.get(), QStringLiteral("configure message view"),
           {{QStringLiteral("scroll to bottom on new message"), ch},
            {QStringLiteral("send notifications when mentioned"), ch2}},
           QStringLiteral("apply"), QStringLiteral("cancel"), [&state, chRef, ch2Ref](bool apply) {
             if (!apply || !chRef || !ch2Ref) return;
             state.scrollDownOnNewMessage.store(chRef->isChecked());
             state.notifications.store(ch2Ref->isChecked());
           });
}

void ClearChatCommand(AppState& state) {
  AssertUiThread();
  // Confirmed clearing writes its line and clears nothing.
  ShowConfirmation(state.w.get(), QStringLiteral("clear chat window"),
                   QStringLiteral("are you sure you want to clear the chat window?"), [](bool yes) {
                     if (yes) sdk::PrintLine("clearing chat");
                   });
}

void MarkAsReadCommand(AppState& state, sdk::XmppClient& client) {
  AssertUiThread();
  auto tab = CurrentConversation(state);
  if (!tab) return;
  const Message* selected = SelectedRecord(state, *tab);
  // A row that came from no stanza has no sender to tell.
  if (selected == nullptr || !CameFromStanza(*selected)) return;
  // A failure gets no dialog (a room message without a usable stanza id is
  // not worth one), only a debug line.
  auto failed = [](const xmpp::Error& err) {
    qCDebug(lcClient).noquote() << "mark as read failed:"
                                << QString::fromStdString(xmpp::Printable(err.text()));
  };
  auto marker = MakeMarker(*tab, *selected);
  if (!marker) {
    failed(marker.error());
    return;
  }
  // The write waits for the session's writer, which a server that stops
  // reading can hold up for good: it runs on a task of its own, with its
  // own copy of the marker.
  state.tasks.Spawn([&client, failed, marker = std::move(*marker)] {
    if (auto marked = client.Write(sdk::Encode(marker)); !marked) failed(marked.error());
  });
}

void ToggleReplyingCommand(AppState& state) { state.replying = !state.replying; }

}  // namespace zell
