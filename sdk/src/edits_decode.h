#pragma once
// Decoding of the children that claim something about the sender or an
// earlier message (occupant id, correction, retraction, moderation,
// tombstone) into MessageEdits.
#include <memory>

#include "sdk/types.h"

namespace sdk::detail {

// Takes what `child`, a child of a received message, claims into `edits`
// (made on the first claim). A child in another namespace, or one that
// claims nothing, is passed over: it stays an unknown element only.
void DecodeEditChild(xmpp::xml::ElementView child, std::shared_ptr<MessageEdits>& edits);

}  // namespace sdk::detail
