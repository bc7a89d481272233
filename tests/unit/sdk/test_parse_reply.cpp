// Cutting the quoted fallback text of a reply off the message text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "sdk/types.h"

namespace sdk {
namespace {

using std::nullopt;
using Text = std::optional<std::string>;

// Offsets count bytes of the body from 0 and end is exclusive: 2 to 4 of "ab>qcd" takes out ">q"
// and leaves "abcd".
struct Range {
  std::string For;
  std::int64_t start = 0, end = 0;
};

struct Case {
  const char* name;
  Text body;
  std::optional<std::pair<std::string, std::string>> reply;  // id, to
  std::vector<Range> fallbacks;
  // In both tables this is false once a range has been cut, even an empty one, and true when the
  // text was left whole.
  bool parsed;  // FallbacksParsed afterwards
  Text cleaned;
  Text quote;
};

// With both offsets at this value start is not after end, so only a comparison with the body's
// length can refuse the range; adding to either would overflow.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
const std::string kReply(kReplyNs);
const std::pair<std::string, std::string> kTo{"m1", "alice@example.org/desk"};

ChatMessageBody Make(const Case& c) {
  ChatMessageBody b;
  if (c.body) b.Body = MakeShared<std::string>(*c.body);
  if (c.reply) b.Reply = MakeShared<Reply>(Reply{{}, c.reply->first, c.reply->second});
  // An empty list leaves the pointer null, so "reply without fallback" runs ParseReply on a record
  // with no list at all.
  if (!c.fallbacks.empty()) {
    std::vector<Fallback> list;
    for (const auto& r : c.fallbacks) list.push_back(Fallback{{}, r.For, FallbackBody{r.start, r.end}});
    b.Fallback = MakeShared<std::vector<Fallback>>(std::move(list));
  }
  return b;
}

// Null and empty stay apart: a missing text gives nullopt, while a body cut down to nothing gives
// "".
Text Get(const Shared<std::string>& s) { return s ? Text(*s) : nullopt; }

// The case's body after ParseReply, checked against what the case expects.
ChatMessageBody ParsedAsExpected(const Case& c) {
  auto b = Make(c);
  b.ParseReply();
  EXPECT_EQ(b.FallbacksParsed, c.parsed) << c.name;
  EXPECT_EQ(Get(b.CleanedBody), c.cleaned) << c.name;
  EXPECT_EQ(Get(b.ReplyFallbackText), c.quote) << c.name;
  return b;
}

// The first fallback whose For is the reply namespace decides, wherever it stands in the list. Its
// bytes are removed even inside a letter: 1 to 2 of a two-byte letter and "!" leaves the letter's
// first byte in front of "!".
TEST(ParseReplyTest, CutsTheFirstReplyFallbackByBytes) {
  const Case cases[] = {
      {"16-byte body with a 10-byte quoted line", "alice | x\nreply!", kTo, {{kReply, 0, 10}}, false, "reply!",
       "alice | x\n"},
      {"two-byte letter counted as two", "\xC3\xBC said\nok", kTo, {{kReply, 0, 8}}, false, "ok", "\xC3\xBC said\n"},
      {"two-byte letter counted as one cuts a byte short", "\xC3\xBC said\nok", kTo, {{kReply, 0, 7}}, false, "\nok",
       "\xC3\xBC said"},
      {"offsets inside a letter cut bytes", "\xC3\xBC!", kTo, {{kReply, 1, 2}}, false, "\xC3!", "\xBC"},
      {"range in the middle", "ab>qcd", kTo, {{kReply, 2, 4}}, false, "abcd", ">q"},
      {"whole body", "quote", kTo, {{kReply, 0, 5}}, false, "", "quote"},
      {"fallback without body: empty range", "whole", kTo, {{kReply, 0, 0}}, false, "whole", ""},
      {"only the first of two reply fallbacks", "aabbcc", kTo, {{kReply, 0, 2}, {kReply, 2, 4}}, false, "bbcc", "aa"},
      {"reply fallback after another one", "aabbcc", kTo, {{"urn:other", 0, 2}, {kReply, 4, 6}}, false, "aabb",
       "cc"},
  };
  for (const auto& c : cases) {
    auto b = ParsedAsExpected(c);
    // Compares the shared handles and not their characters: the 0 to 0 row has "whole" on both
    // sides and they still must differ.
    EXPECT_NE(b.CleanedBody, b.Body) << c.name << ": a cut makes a new text";
  }
}

// Each row breaks a condition for a cut: a reply with both id and address, a usable first reply
// fallback, a body, and 0 <= start <= end <= body size. For "hello" the largest end is 5, so 6 is
// refused.
TEST(ParseReplyTest, KeepsTheWholeTextWhenNothingIsCut) {
  const Case cases[] = {
      {"no reply", "hello", nullopt, {{kReply, 0, 2}}, true, "hello", nullopt},
      {"reply without to", "hello", std::pair<std::string, std::string>{"m1", ""}, {{kReply, 0, 2}}, true, "hello",
       nullopt},
      {"reply with empty id", "hello", std::pair<std::string, std::string>{"", "a@b"}, {{kReply, 0, 2}}, true,
       "hello", nullopt},
      {"fallback for another namespace only", "hello", kTo, {{"urn:xmpp:fallback:0", 0, 2}}, true, "hello",
       nullopt},
      {"reply without fallback", "hello", kTo, {}, true, "hello", nullopt},
      {"no body", nullopt, kTo, {{kReply, 0, 0}}, true, nullopt, nullopt},
      {"negative start", "hello", kTo, {{kReply, -1, 2}}, true, "hello", nullopt},
      {"start after end", "hello", kTo, {{kReply, 3, 2}}, true, "hello", nullopt},
      {"end past the body", "hello", kTo, {{kReply, 0, 6}}, true, "hello", nullopt},
      {"both far past the body", "hello", kTo, {{kReply, kMax, kMax}}, true, "hello", nullopt},
      {"first reply fallback unusable, second not tried", "hello", kTo, {{kReply, 0, 99}, {kReply, 0, 2}}, true,
       "hello", nullopt},
  };
  for (const auto& c : cases) {
    auto b = ParsedAsExpected(c);
    EXPECT_EQ(b.CleanedBody, b.Body) << c.name << ": the same text, shared";
  }
}

// A new record asks for nothing; setting the element is enough to turn its flag on.
TEST(ParseReplyTest, RequestFlags) {
  ChatMessageBody b;
  EXPECT_FALSE(b.RequestingDeliveryReceipt());
  EXPECT_FALSE(b.RequestingReadReceipt());
  b.Request = MakeShared<DeliveryReceiptRequest>();
  b.Markable = MakeShared<ReadReceiptRequest>();
  EXPECT_TRUE(b.RequestingDeliveryReceipt());
  EXPECT_TRUE(b.RequestingReadReceipt());
}

}  // namespace
}  // namespace sdk
