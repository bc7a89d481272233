#include "app/handlers.h"

#include <QString>
#include <memory>
#include <utility>

#include "app/app_state.h"
#include "app/mention_notice.h"
#include "app/message_dump.h"
#include "app/notice_policy.h"
#include "app/notifier.h"
#include "app/occupant_steps.h"
#include "app/presentation.h"
#include "app/room_edit_step.h"
#include "app/room_state.h"
#include "app/room_subject.h"
#include "app/ui_queue.h"
#include "base/isolate.h"
#include "conversation/private_edits.h"
#include "conversation/provenance.h"
#include "conversation/received_stanza.h"
#include "conversation/row_details.h"
#include "conversation/seen_messages.h"
#include "sdk/output.h"
#include "text/link_pass.h"
#include "text/subject_text.h"
#include "xmpp/printable.h"

namespace zell {
namespace {

// The link pass runs only on texts holding "https://".
bool HasLinkToPass(const Message& m) { return m.Content.find("https://") != std::string::npos; }

// A reply quotes the text as received: the record keeps it when the pass
// rewrote it and undoing the pass would not give it back.
void ApplyLinks(Message& m) {
  auto pass = RunLinkPass(m.Content);
  if (pass.content != m.Content) {
    if (UndoLinkPass(pass.content) == m.Content) {
      m.LinksRewritten = true;
      m.Content = std::move(pass.content);
    } else {
      m.More.Change().ReceivedText =
          std::make_shared<const std::string>(std::exchange(m.Content, std::move(pass.content)));
    }
  }
  m.ImageLink = std::move(pass.imageLink);
}

void QueuePresentation(AppState& state, std::shared_ptr<MucTab> tab, Message myMessage, bool mentionsUser = false) {
  RunOnUiThread([&state, tab = std::move(tab), m = std::move(myMessage), mentionsUser]() mutable {
    PresentQueuedMessage(state, std::move(tab), std::move(m), mentionsUser);
  });
}

// The record of a private message, shown at its arrival: what it says of
// its time is only its sender's word. In a room's tab it keeps the
// occupant id the room gave its sender, which tells who may change it.
Message BuildPrivateMessage(const MucTab& tab, const sdk::XMPPChatMessage& msg) {
  Message m = BuildMessage(msg, msg.Reply ? msg.Reply->ID : std::string(kNotAReply), LiveNow());
  if (tab.isMuc && msg.Edits) m.Occupant = tab.Rows.OccupantKey(msg.Edits->OccupantId);
  return m;
}

// A room message arriving live or in the join history.
void ArriveInRoom(const std::shared_ptr<MucTab>& tab, const sdk::XMPPChatMessage& msg, const RoomShower& show) {
  // A delay counts only on the history the room sends on join, and only
  // the room's own: any occupant can write one into a live message.
  Provenance from = LiveNow();
  const std::string_view roomStamp = RoomDelayStamp(msg);
  if (tab->Ledger.InJoinHistory(!roomStamp.empty())) from.roomStamp = roomStamp;
  // While the room's archive is read after a rejoin, live messages wait
  // so that the archived ones come first.
  if (tab->Ledger.Hold(msg, from)) return;
  show(tab, msg, from);
}

}  // namespace

const std::string& ShownText(const sdk::XMPPChatMessage& msg) {
  static const std::string kNoText;
  if (msg.CleanedBody) return *msg.CleanedBody;
  return msg.Body ? *msg.Body : kNoText;
}

bool IsMention(const sdk::XMPPChatMessage& msg, const std::string& displayName) {
  if (ShownText(msg).find(displayName) != std::string::npos) return true;
  return msg.Reply && msg.Reply->To.find(displayName) != std::string::npos;
}

Message BuildMessage(const sdk::XMPPChatMessage& msg, std::string replyID, const Provenance& from) {
  Message m;
  m.Author = msg.From.Resource();
  m.Content = ShownText(msg);
  m.ID = msg.ID;
  m.Raw = KeepForAnswers(msg);
  m.ReplyID = std::move(replyID);
  if (msg.Reply && !msg.Reply->ID.empty()) m.More.Change().AnsweredID = std::make_shared<const std::string>(msg.Reply->ID);
  m.Sent = SentTime(from);
  return m;
}

bool ShowRoomMessage(AppState& state, const sdk::LoginInfo& login, NoticePolicy& notices,
                     const std::shared_ptr<MucTab>& tab, const sdk::XMPPChatMessage& msg, const Provenance& from) {
  // The user's own message is shown by its echo, like anybody's, and from
  // then on no longer awaited.
  const bool ownEcho = tab->Echoes.Echoed(msg);
  // Shown already: not again, and not notified again. The archive's
  // tombstone of a shown message is that message, and hides its row.
  const bool fresh = tab->Ledger.Admit(IdentityOf(msg, from.roomStamp));
  if (!fresh && !(msg.Edits && msg.Edits->Tombstone)) return false;
  Message myMessage = BuildMessage(msg, msg.Reply ? msg.Reply->To : std::string(kNotAReply), from);
  // Tested whatever the notification setting: it also marks the tab.
  const bool mentioned = IsMention(msg, login.DisplayName);
  if (msg.Edits) myMessage.Occupant = tab->Rows.OccupantKey(msg.Edits->OccupantId);
  // A change of an earlier row is not a new message.
  if (ChangesAnotherRow(msg)) {
    if (HasLinkToPass(myMessage)) ApplyLinks(myMessage);
    QueueRoomEdit(state, notices, tab, msg, std::move(myMessage),
                  mentioned && NotifiesMention(*tab, msg, from, ownEcho), fresh);
    return false;
  }
  myMessage.Mentioned = mentioned;
  if (state.notifications.load() && mentioned && NotifiesMention(*tab, msg, from, ownEcho)) {
    notices.Mention(msg.From.BareString(), myMessage.Content);
  }
  if (HasLinkToPass(myMessage)) ApplyLinks(myMessage);
  QueuePresentation(state, tab, std::move(myMessage), mentioned);
  return true;
}

Message BuildSendFailure(const sdk::MessageError& error) {
  Message m;
  m.Author = "You";
  m.Content = error.SentBody;
  m.ID = error.ID;
  m.SendFailure = error.Error.Describe();
  return m;
}

void InstallRoomHandlers(sdk::XmppClient& client, InboundHandlers& handlers) {
  client.OwnPresenceHandler = std::move(handlers.ownPresence);
  client.SendErrorHandler = std::move(handlers.sendError);
  client.SubjectHandler = std::move(handlers.roomSubject);
  client.OccupantHandler = std::move(handlers.occupant);
  client.RetractionHandler = std::move(handlers.roomRetraction);
  // The lines of one read of the network go out in one write and its
  // presentation steps wake the UI thread once, not once per message; the
  // lines first, so that what a row shows comes after its lines.
  client.Multiplexer.SetReadHooks(
      [] {
        sdk::HoldOutput();
        UiQueue::Instance().HoldWakes();
      },
      [] {
        sdk::ReleaseOutput();
        UiQueue::Instance().ReleaseWakes();
      });
}

InboundHandlers MakeInboundHandlers(AppState& state, const sdk::LoginInfo& login,
                                    std::shared_ptr<Notifier> notifier, CatchUpLimits catchUp,
                                    NoticeLimits noticeLimits) {
  if (!notifier) notifier = std::make_shared<DesktopNotifier>();
  std::shared_ptr<NoticePolicy> notices = NoticePolicy::Create(std::move(notifier), noticeLimits);
  InboundHandlers h;

  h.dm = [&state, notices](sdk::XmppClient&, const sdk::XMPPChatMessage& msg) {
    sdk::PrintLine(xmpp::Printable(DumpMessage(msg)));
    const std::string userJidStr = msg.From.BareString();
    auto tab = state.chatTabs.Find(userJidStr);
    sdk::PrintLine(xmpp::Printable(msg.From.String()));
    if (!tab) return;
    if (!tab->Ledger.Admit(IdentityOf(msg))) return;  // shown already: not again, not notified again
    Message myMessage = BuildPrivateMessage(*tab, msg);
    // A change of an earlier row is not a new message: told only if it
    // becomes one.
    const bool change = ChangesAnotherRow(msg);
    if (!change && state.notifications.load()) notices->PrivateMessage(userJidStr, myMessage.Content);
    if (HasLinkToPass(myMessage)) {
      sdk::PrintLine("Attempting to do URL thingy");
      ApplyLinks(myMessage);
    }
    if (change) {
      QueueRoomEdit(state, *notices, std::move(tab), msg, std::move(myMessage), false, true);
      return;
    }
    QueuePresentation(state, std::move(tab), std::move(myMessage));
  };

  RoomShower show = [&state, &login, notices](const std::shared_ptr<MucTab>& tab, const sdk::XMPPChatMessage& msg,
                                              const Provenance& from) {
    return ShowRoomMessage(state, login, *notices, tab, msg, from);
  };

  h.groupMessage = [&state, show](sdk::XmppClient&, std::shared_ptr<xmpp::MucChannel>,
                                  const sdk::XMPPChatMessage& msg) {
    auto tab = state.chatTabs.Find(msg.From.BareString());
    if (!tab) return;
    // Every live stanza writes its line, a duplicate or a held one too.
    sdk::PrintLine(xmpp::Printable(msg.ID));
    ArriveInRoom(tab, msg, show);
  };
  // A retraction or reaction without a body writes no line: it is no
  // message.
  h.roomRetraction = [&state, show, notices](sdk::XmppClient&, const sdk::XMPPChatMessage& msg) {
    auto tab = state.chatTabs.Find(msg.From.BareString());
    if (!tab) return;
    if (!IsPrivate(msg)) {
      ArriveInRoom(tab, msg, show);
      return;
    }
    if (!tab->Ledger.Admit(IdentityOf(msg))) return;
    Message shown = BuildPrivateMessage(*tab, msg);
    QueueRoomEdit(state, *notices, std::move(tab), msg, std::move(shown), false, true);
  };
  h.roomSubject = [&state](sdk::XmppClient&, const xmpp::Jid& room, const sdk::RoomSubject& subject) {
    auto tab = state.chatTabs.Find(room.String());
    if (!tab) return;
    const bool changed = tab->Ledger.SubjectArrived();
    // Bounded and made plain here, on the serving thread.
    QString setBy = IsolatedText(subject.SetBy);
    QString line = SubjectLineText(subject.Text);
    RunOnUiThread([&state, tab = std::move(tab), setBy = std::move(setBy), line = std::move(line), changed] {
      PresentRoomSubject(state, tab, setBy, line, changed);
    });
  };
  h.roomJoin = MakeRoomJoinHandler(state, show, catchUp);

  // Chat states are not shown.
  h.chatstate = [](sdk::XmppClient&, const xmpp::Jid&, sdk::ChatState) {};

  h.ownPresence = [&state](sdk::XmppClient&, const sdk::RoomPresence& report) {
    NoteOwnPresence(state, report);
    ForgetOccupantsOnExit(state, report);
    RunOnUiThread([&state, report] { PresentRoomPresence(state, report); });
  };
  h.occupant = MakeOccupantHandler(state);

  // Shown in the tab the message went to, else in the tab of whoever
  // answered; never dropped while there is a tab for it.
  h.sendError = [&state](sdk::XmppClient&, const sdk::MessageError& error) {
    std::shared_ptr<MucTab> tab;
    if (error.AnswersSent) {
      tab = state.chatTabs.Find(error.SentTo.String());
      if (!tab) tab = state.chatTabs.Find(error.SentTo.Bare().String());
    }
    if (!tab) tab = state.chatTabs.Find(error.From.Bare().String());
    if (!tab) return;
    // Shown here: not again as unanswered.
    tab->Echoes.Forget(error.ID);
    QueuePresentation(state, std::move(tab), BuildSendFailure(error));
  };

  h.deliveryReceipt = [](sdk::XmppClient&, const xmpp::Jid& from, const std::string& id) {
    sdk::Print("Delivered " + xmpp::Printable(id) + " to " + xmpp::Printable(from.String()));
  };
  h.readReceipt = [](sdk::XmppClient&, const xmpp::Jid& from, const std::string& id) {
    sdk::Print(xmpp::Printable(from.String()) + " has seen " + xmpp::Printable(id));
  };
  return h;
}

}  // namespace zell
