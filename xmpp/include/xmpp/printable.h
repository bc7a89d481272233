#pragma once
// Values from the network in diagnostic lines. A server or a peer chooses
// ids, addresses and error texts; written as they are, a line break inside
// one would end the line early and let what follows pass for a line of our
// own. Every line that shows such a value passes it through these helpers,
// so one line stays one line. Pure functions, any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace xmpp {

// Appends `value` with its control characters escaped: "\n", "\r" and "\t",
// "\xNN" for the other C0 bytes and DEL, "\u0080" to "\u009f" for the C1
// controls (as UTF-8). Every other byte is copied unchanged, so an ordinary
// value prints exactly as it is.
void AppendPrintable(std::string& out, std::string_view value);
std::string Printable(std::string_view value);
// The same, with at most `maxBytes` bytes of it: a longer value is cut there
// (never inside a UTF-8 sequence or an escape) and "..." follows.
void AppendPrintable(std::string& out, std::string_view value, std::size_t maxBytes);

// `value` in double quotes, escaped as above and with `"` and `\` escaped
// too, for lines that quote what a peer sent. At most `maxBytes` bytes go
// between the quotes; a longer value is cut there (never inside a UTF-8
// sequence or an escape) and "..." follows the closing quote.
std::string Quoted(std::string_view value, std::size_t maxBytes = 64);

}  // namespace xmpp
