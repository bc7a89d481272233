#pragma once
// A one-line dump of a received message record: every field in order,
// nested records in braces, absent parts as <nil>.
#include <string>

#include "sdk/types.h"

namespace zell {

std::string DumpMessage(const sdk::XMPPChatMessage& msg);

}  // namespace zell
