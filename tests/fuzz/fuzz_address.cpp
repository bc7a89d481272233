// Fuzzes address parsing: whatever parses has a text form that parses to the
// same address, its parts rebuild it, and no part holds what would make its
// text form read as other parts (a domain with '@' or '/', a local part with
// either) or what the text form cannot carry (NUL).
// Entry points checked at exit (support/entry_points.h): an address parsed,
// one with a local part, one with a bracketed IPv6 domain.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/entry_points.h"
#include "xmpp/jid.h"

namespace {

enum Point : std::size_t { kParsed, kLocal, kIpv6 };
fuzz::EntryPoints reached{"address parsed", "address with a local part parsed", "IPv6 literal domain parsed"};

bool Holds(std::string_view part, std::string_view chars) {
  return part.find_first_of(chars) != std::string_view::npos;
}

// Aborting is what makes the fuzzer keep the input as a crash; being noreturn lets callers
// dereference a result right after checking it.
[[noreturn]] void Fail(const char* what, std::string_view input, const std::string& a, const std::string& b) {
  // The input has no terminating NUL, so the precision bounds the read; output still stops at a
  // NUL byte inside it.
  std::fprintf(stderr, "%s\n--- input\n%.*s\n--- first\n%s\n--- second\n%s\n", what, static_cast<int>(input.size()),
               input.data(), a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto jid = xmpp::Jid::Parse(input);
  if (!jid) return 0;
  reached.Hit(kParsed);
  if (!jid->Local().empty()) reached.Hit(kLocal);
  if (jid->Domain().starts_with('[')) reached.Hit(kIpv6);
  using namespace std::string_view_literals;
  const std::string text = jid->String();
  if (Holds(jid->Domain(), "@/\0"sv)) Fail("domainpart holds '@', '/' or NUL", input, text, jid->Domain());
  if (Holds(jid->Local(), "@/\0"sv)) Fail("localpart holds '@', '/' or NUL", input, text, jid->Local());
  if (Holds(jid->Resource(), "\0"sv)) Fail("resourcepart holds NUL", input, text, jid->Resource());
  auto again = xmpp::Jid::Parse(text);
  if (!again) Fail("text form does not parse", input, text, again.error().text());
  if (!(*again == *jid)) Fail("text form parses to another address", input, text, again->String());
  auto rebuilt = xmpp::Jid::FromParts(jid->Local(), jid->Domain(), jid->Resource());
  if (!rebuilt || !(*rebuilt == *jid)) {
    Fail("parts do not rebuild the address", input, text, rebuilt ? rebuilt->String() : rebuilt.error().text());
  }
  const xmpp::Jid bare = jid->Bare();
  auto bareAgain = xmpp::Jid::Parse(bare.String());
  if (!bareAgain || !(*bareAgain == bare)) Fail("bare form does not round trip", input, bare.String(), "");
  return 0;
}
