#include "edits_decode.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace sdk::detail {
namespace {

using xmpp::xml::ElementView;

bool Is(ElementView e, std::string_view local, std::string_view ns) {
  return e.Name() == local && e.Namespace() == ns;
}

std::string Attr(ElementView e, std::string_view name) { return std::string(e.Attr(name).value_or("")); }

// The text of the `reason` child of `parent`, in its namespace.
std::string ReasonIn(ElementView parent) {
  auto reason = parent.Child("reason", parent.Namespace());
  if (!reason) return {};
  std::string text = reason->Text();
  if (text.size() > MessageEdits::kMaxReason) text.resize(MessageEdits::kMaxReason);
  return text;
}

MessageEdits& Made(std::shared_ptr<MessageEdits>& edits) {
  if (!edits) edits = std::make_shared<MessageEdits>();
  return *edits;
}

void Retraction(std::shared_ptr<MessageEdits>& edits, RetractBy by, std::string id, std::string reason,
                bool tombstone) {
  MessageEdits& e = Made(edits);
  e.Retract = by;
  e.RetractId = std::move(id);
  e.Reason = std::move(reason);
  e.Tombstone = tombstone;
}

// Version 0: <apply-to id><retract/></apply-to> from the author, or
// <apply-to id><moderated by><retract/><reason/></moderated></apply-to>.
void DecodeApplyTo(ElementView applyTo, std::shared_ptr<MessageEdits>& edits) {
  const std::string id = Attr(applyTo, "id");
  if (id.empty()) return;
  if (applyTo.Child("retract", kRetract0Ns)) {
    Retraction(edits, RetractBy::Author, id, {}, false);
    return;
  }
  auto moderated = applyTo.Child("moderated", kModerate0Ns);
  if (moderated && moderated->Child("retract", kRetract0Ns)) {
    Retraction(edits, RetractBy::Moderator, id, ReasonIn(*moderated), false);
  }
}

// Version 1: <retract id/> from the author, or
// <retract id><moderated by/><reason/></retract>.
void DecodeRetract1(ElementView retract, std::shared_ptr<MessageEdits>& edits) {
  std::string id = Attr(retract, "id");
  if (id.empty()) return;
  const bool moderated = retract.Child("moderated", kModerate1Ns).has_value();
  Retraction(edits, moderated ? RetractBy::Moderator : RetractBy::Author, std::move(id),
             moderated ? ReasonIn(retract) : std::string(), false);
}

// <reactions id><reaction>emoji</reaction>...</reactions>: the sender's
// whole set, so the distinct ones in order, within bounds.
void DecodeReactions(ElementView reactions, std::shared_ptr<MessageEdits>& edits) {
  std::string id = Attr(reactions, "id");
  if (id.empty()) return;
  std::vector<std::string> set;
  for (ElementView child : reactions.ChildElements()) {
    if (child.Name() != "reaction" || child.Namespace() != kReactionsNs) continue;
    std::string text = child.Text();
    if (text.empty() || text.size() > MessageEdits::kMaxReactionBytes) continue;
    if (std::find(set.begin(), set.end(), text) != set.end()) continue;
    set.push_back(std::move(text));
    if (set.size() == MessageEdits::kMaxReactions) break;
  }
  MessageEdits& e = Made(edits);
  e.ReactionsTo = std::move(id);
  e.Reactions = std::move(set);
}

// Whether `name` is one of the names below. Every unknown child of every
// message passes here, and most are none of them: lengths tell most apart.
bool MayBeEdit(std::string_view name) {
  switch (name.size()) {
    case 7:
      return name == "replace" || name == "retract";
    case 8:
      return name == "apply-to";
    case 9:
      return name == "reactions" || name == "moderated" || name == "retracted";
    case 11:
      return name == "occupant-id";
    default:
      return false;
  }
}

}  // namespace

void DecodeEditChild(ElementView child, std::shared_ptr<MessageEdits>& edits) {
  const std::string_view name = child.Name();
  if (!MayBeEdit(name)) return;
  if (Is(child, "occupant-id", kOccupantIdNs)) {
    if (auto id = Attr(child, "id"); !id.empty()) Made(edits).OccupantId = std::move(id);
  } else if (Is(child, "replace", kCorrectNs)) {
    if (auto id = Attr(child, "id"); !id.empty()) Made(edits).ReplaceId = std::move(id);
  } else if (Is(child, "reactions", kReactionsNs)) {
    DecodeReactions(child, edits);
  } else if (Is(child, "apply-to", kFastenNs)) {
    DecodeApplyTo(child, edits);
  } else if (Is(child, "retract", kRetract1Ns)) {
    DecodeRetract1(child, edits);
  } else if (Is(child, "moderated", kModerate0Ns)) {
    // The archive's tombstone, version 0: <moderated by><retracted/><reason/>.
    if (child.Child("retracted", kRetract0Ns)) Retraction(edits, RetractBy::Moderator, {}, ReasonIn(child), true);
  } else if (name == "retracted" && (child.Namespace() == kRetract0Ns || child.Namespace() == kRetract1Ns)) {
    // A tombstone of an author's retraction, or version 1's of a moderation.
    const bool moderated = child.Child("moderated", kModerate1Ns).has_value();
    Retraction(edits, moderated ? RetractBy::Moderator : RetractBy::Author, {},
               moderated ? ReasonIn(child) : std::string(), true);
  }
}

}  // namespace sdk::detail
