// Fuzzes address parsing: whatever parses has a text form that parses to the
// same address, and its parts rebuild it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xmpp/jid.h"

namespace {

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
  // Rejected input is a normal outcome; the checks below hold only for accepted addresses.
  if (!jid) return 0;
  const std::string text = jid->String();
  auto again = xmpp::Jid::Parse(text);
  if (!again) Fail("text form does not parse", input, text, again.error().text());
  if (!(*again == *jid)) Fail("text form parses to another address", input, text, again->String());
  auto rebuilt = xmpp::Jid::FromParts(jid->Local(), jid->Domain(), jid->Resource());
  // The failure test comes first, so an error result is never dereferenced.
  if (!rebuilt || !(*rebuilt == *jid)) {
    Fail("parts do not rebuild the address", input, text, rebuilt ? rebuilt->String() : rebuilt.error().text());
  }
  // The bare form is a separate value, so its text must parse back too.
  const xmpp::Jid bare = jid->Bare();
  auto bareAgain = xmpp::Jid::Parse(bare.String());
  if (!bareAgain || !(*bareAgain == bare)) Fail("bare form does not round trip", input, bare.String(), "");
  return 0;
}
