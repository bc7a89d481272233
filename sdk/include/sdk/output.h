#pragma once
// The library's and the client's diagnostic output. Every call writes its
// text with one locked write, so lines of different tasks interleave only as
// whole writes, never inside one. A value that came from the network goes
// into a line through xmpp::Printable (or xmpp::Quoted), so that it cannot
// break the line or forge one of ours.
#include <string_view>

#include "xmpp/printable.h"

namespace sdk {

// Writes text + "\n" to standard output.
void PrintLine(std::string_view text);
// Writes text as is (no line break) to standard output.
void Print(std::string_view text);
// Writes text + "\n" to standard error.
void PrintErrorLine(std::string_view text);
// The standard logger: "YYYY/MM/DD HH:MM:SS " (local time) + text + "\n" on
// standard error.
void LogLine(std::string_view text);

}  // namespace sdk
