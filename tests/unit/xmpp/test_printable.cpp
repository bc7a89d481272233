// Values from the network in diagnostic lines: control characters escaped,
// everything else as it is; quoted values cut to their budget.
#include <gtest/gtest.h>

#include "xmpp/printable.h"

namespace xmpp {
namespace {

TEST(PrintableTest, EscapesControlCharactersOnly) {
  struct Case {
    std::string_view value, shown;
  };
  const Case cases[] = {
      {"room@muc.example.org/nick", "room@muc.example.org/nick"},
      {"caf\xC3\xA9 \xE1\x84\x80 \xF0\x9F\x98\x80 a\\b \"q\"", "caf\xC3\xA9 \xE1\x84\x80 \xF0\x9F\x98\x80 a\\b \"q\""},
      {"x\njoined muc 9/9", "x\\njoined muc 9/9"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string_view("nul\0esc\x1b[2Jdel\x7f", 15), "nul\\x00esc\\x1b[2Jdel\\x7f"},
      {"next line \xC2\x85 csi \xC2\x9B \xC2\xA0", "next line \\u0085 csi \\u009b \xC2\xA0"},
      {"cut lead \xC2", "cut lead \xC2"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(c.value), c.shown) << c.value;
    std::string out = "head ";
    AppendPrintable(out, c.value);
    EXPECT_EQ(out, "head " + std::string(c.shown)) << c.value;
  }
}

TEST(PrintableTest, QuotedValuesStayWithinTheirBudget) {
  struct Case {
    std::string value;
    std::size_t max;
    std::string quoted;
  };
  const Case cases[] = {
      {"a@example.org/r", 64, "\"a@example.org/r\""},
      {"say \"hi\"\\", 64, "\"say \\\"hi\\\"\\\\\""},
      {std::string(64, 'x'), 64, "\"" + std::string(64, 'x') + "\""},
      {std::string(65, 'x'), 64, "\"" + std::string(64, 'x') + "\"..."},
      {std::string(100000, '\n'), 64, "\"" + [] {
         std::string s;
         for (int i = 0; i < 32; ++i) s += "\\n";
         return s;
       }() + "\"..."},
      // Neither a letter nor an escape is split by the cut.
      {"ab\xE1\x84\x80", 4, "\"ab\"..."},
      {"abc\n", 4, "\"abc\"..."},
      {"", 64, "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quoted(c.value, c.max), c.quoted) << c.value.substr(0, 80);
    // Unquoted, the same cut: what stands between the quotes, then "...".
    std::string unquoted;
    AppendPrintable(unquoted, c.value, c.max);
    if (c.value.find_first_of("\"\\") == std::string::npos) {
      const std::size_t close = c.quoted.rfind('"');
      EXPECT_EQ(unquoted, c.quoted.substr(1, close - 1) + c.quoted.substr(close + 1)) << c.value.substr(0, 80);
    }
  }
}

}  // namespace
}  // namespace xmpp
