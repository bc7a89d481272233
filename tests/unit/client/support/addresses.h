#pragma once
// Addresses spelled out by the tests.
#include "xmpp/jid.h"

namespace zelltest {

// The parsed address; a typo in a test stops the program with its reason.
xmpp::Jid J(const char* text);

}  // namespace zelltest
