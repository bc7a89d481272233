/*
 * Finds the private row that a correction, retraction or reaction names and decides whether its
 * sender may touch it. A stanza without the wanted edit gives NotFound; otherwise SendersRow looks
 * the id up among the private ids and lets SameSender judge. FindCorrected, FindRetracted and
 * FindReacted pass their "chat" stanzas on to these functions.
 */
#include "conversation/private_edits.h"

#include <string_view>

namespace zell {
namespace {

constexpr std::string_view kChat = "chat";

EditTarget Found(const MucTab& tab, std::optional<std::size_t> row) {
  // IndexRow files a row before it is appended, so an id can name a row that Messages does not
  // hold yet.
  if (!row || *row >= tab.Messages.size()) return {};
  return {EditVerdict::Apply, *row};
}

// The private row `id` names, refused unless `msg` comes from its sender
// (and, `shown`, the row still shows a message).
EditTarget SendersRow(const MucTab& tab, const sdk::XMPPChatMessage& msg, std::string_view id, bool shown) {
  EditTarget target = Found(tab, tab.Rows.ByPrivateId(id));
  if (target.verdict != EditVerdict::Apply) return target;
  const Message& row = tab.Messages[target.row];
  // Retractions pass `shown` as false, so one for a row already retracted still gets Apply.
  if ((shown && row.Retracted) || !SameSender(tab, row, msg)) target.verdict = EditVerdict::Refused;
  return target;
}

}  // namespace

bool IsPrivate(const sdk::XMPPChatMessage& msg) { return msg.Type == kChat; }
bool IsPrivateRow(const Message& row) { return row.Raw.Type == kChat; }

bool SameSender(const MucTab& tab, const Message& row, const sdk::XMPPChatMessage& msg) {
  if (!IsPrivateRow(row) || !IsPrivate(msg) || !(msg.From.Bare() == tab.Jid.Bare())) return false;
  if (!tab.isMuc) return true;
  // The room itself is nobody's private conversation.
  if (msg.From.Resource().empty() || row.Author != msg.From.Resource()) return false;
  // A nick can pass to somebody else; the occupant id tells them apart.
  const std::uint64_t occupant = msg.Edits ? tab.Rows.OccupantKey(msg.Edits->OccupantId) : 0;
  // The nick has matched by here, so a missing occupant id on either side leaves it to decide
  // alone; with 7 on the row and 9 on the stanza the sender is refused.
  return row.Occupant == 0 || occupant == 0 || row.Occupant == occupant;
}

EditTarget FindPrivateCorrected(const MucTab& tab, const sdk::XMPPChatMessage& msg) {
  if (!msg.Edits || msg.Edits->ReplaceId.empty()) return {};
  return SendersRow(tab, msg, msg.Edits->ReplaceId, true);
}

EditTarget FindPrivateRetracted(const MucTab& tab, const sdk::XMPPChatMessage& msg) {
  if (!msg.Edits || msg.Edits->Retract == sdk::RetractBy::None || msg.Edits->Tombstone) return {};
  EditTarget target = SendersRow(tab, msg, msg.Edits->RetractId, false);
  // Checked after the lookup, so an unknown id stays NotFound rather than Refused.
  if (target.verdict == EditVerdict::Apply && msg.Edits->Retract != sdk::RetractBy::Author) {
    target.verdict = EditVerdict::Refused;
  }
  return target;
}

EditTarget FindPrivateReacted(const MucTab& tab, const sdk::XMPPChatMessage& msg) {
  if (!msg.Edits || msg.Edits->ReactionsTo.empty()) return {};
  return SendersRow(tab, msg, msg.Edits->ReactionsTo, true);
}

}  // namespace zell
