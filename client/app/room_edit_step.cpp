/*
 * Applies corrections, retractions and reactions to rows a tab already shows. QueueRoomEdit moves
 * the work to the UI thread and picks one of three handlers there. Each looks up its target row
 * and acts on the verdict: change and redraw the row, log a refusal, or deal with a target that
 * was not found. Corrections without a usable target become messages of their own, while early
 * reactions are kept for later.
 */
#include "app/room_edit_step.h"

#include <utility>

#include "app/app_state.h"
#include "app/presentation.h"
#include "app/ui_queue.h"
#include "base/log.h"
#include "conversation/private_edits.h"
#include "conversation/room_edits.h"
#include "timeline/image_fetcher.h"
#include "timeline/message_list.h"
#include "xmpp/printable.h"

namespace zell {
namespace {

void Refuse(const char* what, const sdk::XMPPChatMessage& msg) {
  qCWarning(lcClient, "Refused %s from %s: not who may make it", what, xmpp::Printable(msg.From.String()).c_str());
}

void MentionIn(AppState& state, NoticePolicy& notices, const sdk::XMPPChatMessage& msg, const Message& m) {
  if (state.notifications.load()) notices.Mention(msg.From.BareString(), m.Content);
}

void PresentRetraction(AppState& state, const std::shared_ptr<MucTab>& tab, const sdk::XMPPChatMessage& msg,
                       Message shown, bool fresh) {
  const EditTarget target = FindRetracted(*tab, msg);
  switch (target.verdict) {
    case EditVerdict::Apply:
      ApplyRetraction(tab->Messages[target.row], *msg.Edits);
      RefreshMessageRow(*tab, target.row);
      return;
    case EditVerdict::Refused:
      Refuse("retraction", msg);
      return;
    case EditVerdict::NotFound:
      // A tombstone of a message the tab never showed stands in its place;
      // a retraction of an unknown message has nothing to hide.
      if (msg.Edits->Tombstone && fresh && !IsPrivate(msg)) {
        ApplyRetraction(shown, *msg.Edits);
        PresentQueuedMessage(state, tab, std::move(shown), false);
      }
      return;
  }
}

void PresentCorrection(AppState& state, NoticePolicy& notices, const std::shared_ptr<MucTab>& tab,
                       const sdk::XMPPChatMessage& msg, Message shown, bool mentioned) {
  const EditTarget target = FindCorrected(*tab, msg);
  if (target.verdict == EditVerdict::Apply) {
    Message& row = tab->Messages[target.row];
    // Both this and the old link must be read before ApplyCorrection overwrites the row. The user
    // is notified only if the earlier text did not mention them, so correcting a typo in a mention
    // does not notify twice.
    const bool newMention = mentioned && !row.Mentioned;
    const std::string oldLink = row.ImageLink;
    // Copied out first, because shown is moved from in the same call that takes the time.
    const QDateTime when = shown.Sent;
    ApplyCorrection(row, std::move(shown), when);
    // A mention sticks: a correction that removes the user's name leaves the row marked.
    row.Mentioned = row.Mentioned || mentioned;
    IndexCorrection(*tab, msg, target.row);
    if (newMention) MentionIn(state, notices, msg, row);
    // The picture is fetched again only when the correction changed the link.
    if (row.ImageLink != oldLink) donwloadImage(target.row, tab);
    RefreshMessageRow(*tab, target.row);
    return;
  }
  if (target.verdict == EditVerdict::Refused) Refuse("correction", msg);
  // Not a change of a row of this tab: a message of its own, told as a
  // private message is.
  if (IsPrivate(msg)) {
    if (state.notifications.load()) notices.PrivateMessage(msg.From.BareString(), shown.Content);
    PresentQueuedMessage(state, tab, std::move(shown), false);
    return;
  }
  shown.Mentioned = mentioned;
  if (mentioned) MentionIn(state, notices, msg, shown);
  PresentQueuedMessage(state, tab, std::move(shown), mentioned);
}

void PresentReactions(const std::shared_ptr<MucTab>& tab, const sdk::XMPPChatMessage& msg) {
  const EditTarget target = FindReacted(*tab, msg);
  switch (target.verdict) {
    case EditVerdict::Apply:
      if (!ApplyReactions(*tab, tab->Messages[target.row], msg)) {
        qCWarning(lcClient, "Refused reactions from %s: the row has too many", xmpp::Printable(msg.From.String()).c_str());
        return;
      }
      RefreshMessageRow(*tab, target.row);
      return;
    case EditVerdict::Refused:
      Refuse("reactions", msg);
      return;
    case EditVerdict::NotFound:
      // The message may still arrive, for instance from a catch-up. PresentMessage and
      // PresentQueuedMessage take up pending reactions once their row is appended.
      KeepPendingReaction(*tab, msg, QDateTime::currentDateTimeUtc());
      return;
  }
}

}  // namespace

void QueueRoomEdit(AppState& state, NoticePolicy& notices, std::shared_ptr<MucTab> tab,
                   const sdk::XMPPChatMessage& msg, Message shown, bool mentioned, bool fresh) {
  // The step runs later, so it owns what it needs: a share of the policy and of the tab, and
  // copies of the message and the row. It is mutable so that the row can be moved on.
  RunOnUiThread([&state, notices = notices.shared_from_this(), tab = std::move(tab), msg, m = std::move(shown),
                 mentioned, fresh]() mutable {
    if (!msg.Edits->ReactionsTo.empty()) {
      if (fresh) PresentReactions(tab, msg);
    } else if (msg.Edits->Retract != sdk::RetractBy::None) {
      // Unlike the other two, a retraction is tried even when the stanza was seen before; fresh
      // then only decides whether a tombstone may add a row.
      PresentRetraction(state, tab, msg, std::move(m), fresh);
    } else if (fresh) {
      PresentCorrection(state, *notices, tab, msg, std::move(m), mentioned);
    }
  });
}

}  // namespace zell
