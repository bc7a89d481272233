#pragma once
// One-line text forms of message records, for comparing them in tables.
#include <string>

#include "sdk/types.h"

namespace sdk::test {

// Present fields only, in field order, separated by "; ", for example
// `body="hi"; stanza-id=1 by room@muc.example.org; fallback=[urn:xmpp:reply:0 0-10]`.
std::string Describe(const ChatMessageBody& body);

}  // namespace sdk::test
