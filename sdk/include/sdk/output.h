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

// A thread that writes many lines in a burst (the connection task, per read
// of the network) may hold its standard output: its lines then wait, in
// order, in one buffer of the process until it lets go (or the buffer is
// large), and go out in one write. Any other write, of any thread and to
// either stream, writes the waiting lines first, so the order of all output
// is the order of the calls, as without holding.
void HoldOutput();     // the calling thread
void ReleaseOutput();  // the calling thread: ends HoldOutput, writes what waits
// Any thread: writes the lines that wait, if any (before the process ends,
// or before showing what they are about).
void FlushOutput();

}  // namespace sdk
