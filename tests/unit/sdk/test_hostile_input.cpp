// Stanzas a hostile peer can send: each is handled, skipped, or ends the session
// with an error, and nothing reads out of bounds (run under the sanitizers).
#include <gtest/gtest.h>

#include "support/client_harness.h"

namespace sdk {
namespace {

using test::ClientHarness;

std::string Dm(const std::string& children) {
  return "<message type='chat' from='a@example.org/r' id='m1'>" + children + "</message>";
}

std::string Repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* name;
  std::string inbound;
  // Handled: the handler saw a record whose description starts like this.
  // kSkipped: over a parser limit, dropped whole, and serving goes on.
  // Empty: the session must end with an error instead.
  std::string handled;
};

// A marker for the table, not output of the client. It must differ from the start of any real
// record description, which here begins with "dm".
constexpr std::string_view kSkipped = "(skipped)";

// The rows probe both sides of the parser limits. 74800 empty bodies of 7 bytes make 523600 bytes
// and are still handled, while a body of 614400 bytes is skipped. In the split letter row the
// range 0 to 1 covers the first of two bytes, so the quote gets C3 and the cleaned text keeps A9.
// The byte C3 followed by 28 is not valid UTF-8 and ends the session.
TEST(HostileInputTest, HandledOrEndsTheSession) {
  const Case cases[] = {
      {"thousands of unknown children", Dm("<body>x</body>" + Repeat("<x xmlns='urn:junk' a='1'>t</x>", 3000)),
       "dm a@example.org/r m1 chat | body=\"x\"; unknown={urn:junk}x[a=1]\"t\""},
      {"absurd fallback offsets",
       Dm("<body>short</body><reply xmlns='urn:xmpp:reply:0' id='r' to='b@c'/>"
          "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'><body start='-9223372036854775808' "
          "end='9223372036854775807'/></fallback>"),
       "dm a@example.org/r m1 chat | body=\"short\"; reply=r to b@c; fallback=[urn:xmpp:reply:0 "
       "-9223372036854775808-9223372036854775807]; parsed; cleaned=\"short\""},
      {"offsets splitting a letter", Dm("<body>\xC3\xA9</body><reply xmlns='urn:xmpp:reply:0' id='r' to='b@c'/>"
                                        "<fallback xmlns='urn:xmpp:fallback:0' for='urn:xmpp:reply:0'>"
                                        "<body start='0' end='1'/></fallback>"),
       "dm a@example.org/r m1 chat | body=\"\xC3\xA9\"; reply=r to b@c; fallback=[urn:xmpp:reply:0 0-1]; "
       "cleaned=\"\xA9\"; quote=\"\xC3\""},
      {"long attribute values within the limits", Dm("<body>x</body><reply xmlns='urn:xmpp:reply:0' id='" +
                                                     std::string(100000, 'i') + "' to='b@c'/>"),
       "dm a@example.org/r m1 chat | body=\"x\"; reply=" + std::string(100000, 'i')},
      {"tens of thousands of empty bodies: one record", Dm(Repeat("<body/>", 74800)),
       "dm a@example.org/r m1 chat | body=\"\"; parsed; cleaned=\"\""},
      {"invalid UTF-8 in a body", Dm("<body>bad \xC3\x28 bytes</body>"), ""},
      {"deep nesting", Dm("<body>x</body>" + Repeat("<d>", 100) + Repeat("</d>", 100)), std::string(kSkipped)},
      {"stanza larger than the limit", Dm("<body>" + std::string(600 * 1024, 'x') + "</body>"),
       std::string(kSkipped)},
      {"many attributes", Dm("<body>x</body><u " + [] {
         std::string a;
         for (int i = 0; i < 200; ++i) a += "a" + std::to_string(i) + "='v' ";
         return a;
       }() + "/>"),
       std::string(kSkipped)},
  };
  for (const auto& c : cases) {
    // Every row gets its own session, since a row that ends it would otherwise break the rows
    // after it.
    ClientHarness h;
    if (c.handled == kSkipped) {
      EXPECT_EQ(h.Exchange(c.inbound), std::vector<std::string>{}) << c.name;
    } else if (!c.handled.empty()) {
      auto events = h.Exchange(c.inbound);
      ASSERT_EQ(events.size(), 1u) << c.name;
      // Only the start is compared: with 3000 unknown children the full description would be far
      // too long to spell out.
      EXPECT_EQ(events[0].substr(0, c.handled.size()), c.handled) << c.name;
    } else {
      h.stream().Inject(c.inbound);
      // Waiting for the end comes before looking at the events; an earlier look could find none
      // merely because the input had not been handled yet.
      auto end = h.stream().WaitForEnd();
      EXPECT_FALSE(end.has_value()) << c.name;
      EXPECT_EQ(h.Events(), std::vector<std::string>{}) << c.name;
    }
  }
}

// The answer is over the size limit: skipped, it fails the upload at once
// and the session goes on.
TEST(HostileInputTest, HugeSlotUrlFailsTheUploadAndTheSessionGoesOn) {
  ClientHarness h;
  auto component = std::make_shared<HttpUploadComponent>();
  component->Jid = xmpp::Jid::Parse("upload.example.org").value();
  // The 4 bytes uploaded below stay under this size, so the upload gets as far as asking for a
  // slot.
  component->MaxFileSize = 100;
  h.client().HttpUploadComponent.store(component);
  // UploadFileFromBytes blocks until its request is answered, so the server's part runs on a
  // second thread that is started beforehand.
  std::thread service([&] {
    auto written = h.stream().WaitForWritten(1);
    ASSERT_EQ(written.size(), 1u);
    // The answer is matched to the request by id, so the id is cut out of the written request:
    // skip the 4 characters of id=" and read up to the next quote.
    auto at = written[0].find("id=\"") + 4;
    std::string id = written[0].substr(at, written[0].find('"', at) - at);
    h.stream().Inject("<iq type='result' id='" + id + "' from='upload.example.org'><slot "
                      "xmlns='urn:xmpp:http:upload:0'><put url='http://" + std::string(10 * 1024 * 1024, 'u') +
                      "'/><get url='http://g/'/></slot></iq>");
  });
  auto url = h.client().UploadFileFromBytes("f", "data");
  // Joined before the first ASSERT, because an early return with the thread still joinable would
  // terminate the program.
  service.join();
  ASSERT_FALSE(url.has_value());
  EXPECT_TRUE(url.error().text().starts_with("failed to get upload slot: failed to send iq requesting upload slot, "))
      << url.error().text();
  // The error kind shows that the upload failed because of the skipped answer and not through a
  // timeout or a closed session.
  EXPECT_TRUE(url.error().Is(xmpp::Errc::Limit)) << url.error().text();
  EXPECT_FALSE(h.stream().session()->Closed());
}

}  // namespace
}  // namespace sdk
