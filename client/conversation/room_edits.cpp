/*
 * Resolves a stanza that corrects, retracts or reacts to a message into a row of its tab, and
 * changes that row. IndexRow and IndexCorrection file ids in the tab's RowIndex; the Find
 * functions look the target up there and judge the sender. The Apply functions check neither
 * again, so they must run only after the matching Find function answered Apply. A reaction whose
 * message is not shown yet can wait in PendingReactions until TakePendingReactions resolves it
 * against a newly appended row.
 */
#include "conversation/room_edits.h"

#include <string_view>

#include "conversation/private_edits.h"

namespace zell {
namespace {

constexpr std::string_view kGroupchat = "groupchat";

std::uint64_t OccupantOf(const MucTab& tab, const sdk::XMPPChatMessage& msg) {
  return msg.Edits ? tab.Rows.OccupantKey(msg.Edits->OccupantId) : 0;
}

EditTarget Found(const MucTab& tab, std::optional<std::size_t> row) {
  if (!row || *row >= tab.Messages.size()) return {};
  return {EditVerdict::Apply, *row};
}

}  // namespace

void IndexRow(MucTab& tab, const Message& m, std::size_t row) {
  if (IsPrivateRow(m)) tab.Rows.AddPrivateId(m.ID, row);
  // A local record has an empty Type and is filed under no id here.
  if (m.Raw.Type != kGroupchat) return;
  tab.Rows.AddRow(m, row, m.Raw.AnswerKind == AnswerIdKind::RoomStanzaId);
}

bool SameOccupant(const MucTab& tab, const Message& row, const sdk::XMPPChatMessage& msg) {
  if (row.Raw.Type != kGroupchat || msg.From.Resource().empty()) return false;
  if (!(msg.From.Bare() == tab.Jid.Bare())) return false;
  const std::uint64_t occupant = OccupantOf(tab, msg);
  // When both ids are known they decide alone, so a changed nick still matches: a row by "ann"
  // with occupant 7 accepts "anna" with 7 and rejects "ann" with 9. Private rows differ, as
  // SameSender wants the nick to match too.
  if (row.Occupant != 0 && occupant != 0) return row.Occupant == occupant;
  return row.Author == msg.From.Resource();
}

void IndexCorrection(MucTab& tab, const sdk::XMPPChatMessage& msg, std::size_t row) {
  // Private ids and room sender ids are filed apart, as the Find functions look them up apart. If
  // b corrected a at row 5, b is filed at row 5 as well, and a later correction c that replaces b
  // lands there too.
  if (IsPrivate(msg)) {
    tab.Rows.AddPrivateId(msg.ID, row);
  } else {
    tab.Rows.AddSenderId(msg.ID, row);
  }
}

EditTarget FindCorrected(const MucTab& tab, const sdk::XMPPChatMessage& msg) {
  if (IsPrivate(msg)) return FindPrivateCorrected(tab, msg);
  if (!msg.Edits || msg.Edits->ReplaceId.empty()) return {};
  EditTarget target = Found(tab, tab.Rows.BySenderId(msg.Edits->ReplaceId));
  if (target.verdict != EditVerdict::Apply) return target;
  const Message& row = tab.Messages[target.row];
  if (row.Retracted || !SameOccupant(tab, row, msg)) target.verdict = EditVerdict::Refused;
  return target;
}

EditTarget FindRetracted(const MucTab& tab, const sdk::XMPPChatMessage& msg) {
  if (IsPrivate(msg)) return FindPrivateRetracted(tab, msg);
  if (!msg.Edits || msg.Edits->Retract == sdk::RetractBy::None) return {};
  const sdk::MessageEdits& e = *msg.Edits;
  EditTarget target;
  if (e.Tombstone) {
    // The archive's copy of the retracted message itself, under its own
    // stanza id, from its own author.
    if (msg.StanzaID && msg.StanzaID->By.IsBareOf(msg.From)) target = Found(tab, tab.Rows.ByStanzaId(msg.StanzaID->ID));
    // A stanza id that the room did not set leaves the target NotFound; only a row that was found
    // can be refused here.
    if (target.verdict == EditVerdict::Apply && !SameOccupant(tab, tab.Messages[target.row], msg)) {
      target.verdict = EditVerdict::Refused;
    }
    return target;
  }
  target = Found(tab, tab.Rows.ByStanzaId(e.RetractId));
  // A moderation gets no such second lookup, so it reaches a row only by its stanza id.
  if (target.verdict != EditVerdict::Apply && e.Retract == sdk::RetractBy::Author) {
    // Some clients name their own message by the id they gave it.
    target = Found(tab, tab.Rows.BySenderId(e.RetractId));
  }
  if (target.verdict != EditVerdict::Apply) return target;
  const Message& row = tab.Messages[target.row];
  // A moderation must come from the room's bare address: room@service passes, room@service/nick
  // does not, whatever role that occupant has.
  const bool allowed = e.Retract == sdk::RetractBy::Moderator
                           ? msg.From.Resource().empty() && msg.From == tab.Jid.Bare()
                           : SameOccupant(tab, row, msg);
  if (!allowed) target.verdict = EditVerdict::Refused;
  return target;
}

EditTarget FindReacted(const MucTab& tab, const sdk::XMPPChatMessage& msg) {
  if (IsPrivate(msg)) return FindPrivateReacted(tab, msg);
  if (!msg.Edits || msg.Edits->ReactionsTo.empty()) return {};
  // The row 0 here names nothing; `row` has a meaning only with a verdict reached after a lookup.
  if (msg.From.Resource().empty() || !(msg.From.Bare() == tab.Jid.Bare())) return {EditVerdict::Refused, 0};
  const std::string& id = msg.Edits->ReactionsTo;
  EditTarget target = Found(tab, tab.Rows.ByStanzaId(id));
  if (target.verdict != EditVerdict::Apply) target = Found(tab, tab.Rows.BySenderId(id));
  if (target.verdict == EditVerdict::Apply && tab.Messages[target.row].Retracted) target.verdict = EditVerdict::Refused;
  return target;
}

bool ApplyReactions(const MucTab& tab, Message& row, const sdk::XMPPChatMessage& msg) {
  auto& reactions = row.More.Change().Reactions;
  if (!reactions) reactions = std::make_shared<RowReactions>();
  // A contact reacts as their bare address, whichever device sent it.
  const bool contact = IsPrivate(msg) && !tab.isMuc;
  // Reads msg.Edits unchecked, which holds once FindReacted answered Apply. The contact's key has
  // occupant 0 and the bare address, so a second device replaces the first one's set instead of
  // adding another.
  const bool put = contact ? reactions->Put(0, msg.From.BareString(), msg.Edits->Reactions)
                           : reactions->Put(OccupantOf(tab, msg), msg.From.Resource(), msg.Edits->Reactions);
  if (reactions->Empty()) reactions.reset();
  return put;
}

void KeepPendingReaction(MucTab& tab, const sdk::XMPPChatMessage& msg, const QDateTime& now) {
  if (tab.PendingReactions.size() >= kMaxPendingReactions) tab.PendingReactions.pop_front();
  tab.PendingReactions.push_back(PendingReaction{msg, now});
}

bool TakePendingReactions(MucTab& tab, std::size_t row, const QDateTime& now) {
  auto& pending = tab.PendingReactions;
  if (pending.empty()) return false;
  // A reaction kept at 12:00:00 is still used at 12:02:00 and is dropped from 12:02:01 on.
  const QDateTime oldest = now.addSecs(-kPendingReactionSeconds);
  bool any = false;
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->arrived < oldest) {
      it = pending.erase(it);
      continue;
    }
    const EditTarget target = FindReacted(tab, it->msg);
    if (target.verdict == EditVerdict::Apply && target.row == row) {
      // The call stands before `|| any` so that it runs for each match; the other way round, the
      // first success would skip the rest. The stanza is erased even when the row's bounds refuse
      // it.
      any = ApplyReactions(tab, tab.Messages[row], it->msg) || any;
      it = pending.erase(it);
      continue;
    }
    ++it;
  }
  return any;
}

std::string RetractionNotice(const sdk::MessageEdits& edits) {
  if (edits.Retract != sdk::RetractBy::Moderator) return "message retracted";
  if (edits.Reason.empty()) return "removed by a moderator";
  return "removed by a moderator: " + edits.Reason;
}

void ApplyCorrection(Message& row, Message corrected, const QDateTime& when) {
  row.Content = std::move(corrected.Content);
  auto received = corrected.More.Get().ReceivedText;
  // Also needed when only the old row kept a received text: the null then replaces it, or
  // ReceivedText would go on returning the text from before the correction.
  if (received || row.More.Get().ReceivedText) row.More.Change().ReceivedText = std::move(received);
  row.LinksRewritten = corrected.LinksRewritten;
  // An unchanged link keeps the picture already decoded; a changed or removed one must not leave
  // the old picture on the row.
  if (row.ImageLink != corrected.ImageLink) {
    row.ImageLink = std::move(corrected.ImageLink);
    row.Image = {};
  }
  row.More.Change().Edited = when;
}

void ApplyRetraction(Message& row, const sdk::MessageEdits& edits) {
  row.Content = RetractionNotice(edits);
  // ReceivedText prefers this kept text, so answers would still quote the retracted message if it
  // stayed. Clearing LinksRewritten likewise keeps the link pass from being undone on the notice.
  if (row.More.Get().ReceivedText) row.More.Change().ReceivedText = nullptr;
  row.LinksRewritten = false;
  row.ImageLink.clear();
  row.Image = {};
  row.Retracted = true;
}

}  // namespace zell
