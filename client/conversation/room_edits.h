#pragma once
// Corrections, retractions and moderations of a room's rows: which row a
// stanza names, whether its sender may change that row, and the change.
// Who may: the row's own occupant (by occupant id when both the row and
// the stanza have one, else by the full address, the room and the nick)
// for a correction or a retraction; the room itself for a moderation.
// A private message's stanza ("chat") names private rows only, by the
// rules of private_edits.h. UI thread only (they read and change a tab's
// Messages).
#include <cstddef>
#include <optional>
#include <string>

#include "conversation/records.h"
#include "sdk/types.h"

namespace zell {

// Files a row that is about to be appended at `row` under its ids.
void IndexRow(MucTab& tab, const Message& m, std::size_t row);

enum class EditVerdict {
  Apply,     // `row` may be changed by the stanza
  NotFound,  // no row of the tab has the id it names
  Refused,   // the row is somebody else's, or the sender may not do this
};

struct EditTarget {
  EditVerdict verdict = EditVerdict::NotFound;
  std::size_t row = 0;
};

// True when `msg` comes from the occupant who sent `row`.
bool SameOccupant(const MucTab& tab, const Message& row, const sdk::XMPPChatMessage& msg);

// The row that the correction `msg` replaces the text of: the original, also
// for a correction that names an earlier correction.
EditTarget FindCorrected(const MucTab& tab, const sdk::XMPPChatMessage& msg);
// Files the correction `msg`, applied to `row`, under its own id, by which
// a correction of it names the row.
void IndexCorrection(MucTab& tab, const sdk::XMPPChatMessage& msg, std::size_t row);
// The row that the retraction, moderation or tombstone `msg` hides.
EditTarget FindRetracted(const MucTab& tab, const sdk::XMPPChatMessage& msg);

// The row that the reactions of `msg` are to; refused when the sender is
// not an occupant of the tab's room or the row cannot take reactions.
EditTarget FindReacted(const MucTab& tab, const sdk::XMPPChatMessage& msg);
// Puts the sender's set of reactions on `row`, in place of their earlier
// set; false when the row's bounds refuse it.
bool ApplyReactions(const MucTab& tab, Message& row, const sdk::XMPPChatMessage& msg);

// Reactions to a message the tab has not shown are kept this long, at most
// this many, in case the catch-up brings the message.
inline constexpr int kPendingReactionSeconds = 120;
inline constexpr std::size_t kMaxPendingReactions = 64;
void KeepPendingReaction(MucTab& tab, const sdk::XMPPChatMessage& msg, const QDateTime& now);
// Puts the kept reactions to the row just appended at `row` on it, and
// drops those kept too long; true when the row got any.
bool TakePendingReactions(MucTab& tab, std::size_t row, const QDateTime& now);

// The text a retracted row shows instead of its message.
std::string RetractionNotice(const sdk::MessageEdits& edits);

// Puts the corrected text, links and picture of `corrected` (the row that
// the correction would have been) into `row`, edited at `when`.
void ApplyCorrection(Message& row, Message corrected, const QDateTime& when);
// Replaces the text of `row` with the notice and drops its picture.
void ApplyRetraction(Message& row, const sdk::MessageEdits& edits);

}  // namespace zell
