// Address parsing: the examples of RFC 7622 section 3.5, preparation of each
// part, size limits and IP literals.
#include <gtest/gtest.h>

#include <string>

#include "xmpp/jid.h"

namespace {

using xmpp::Jid;

// One accepted address and the parts expected after preparation, so the expected fields hold the
// folded text, not the text typed in. An empty local or resource means that the address has no
// such part.
struct ValidCase {
  std::string input;
  std::string local, domain, resource;
};

// Some rows work as pairs. "Σ" folds to "σ" while the final sigma "ς" stays as it is, and
// "fussball" and "fußball" remain two different addresses. The A-label row and the U-label rows
// for "bücher.example" must all give the same domain.
const ValidCase kValid[] = {
    // RFC 7622 section 3.5, valid examples.
    {"juliet@example.com", "juliet", "example.com", ""},
    {"juliet@example.com/foo", "juliet", "example.com", "foo"},
    {"juliet@example.com/foo bar", "juliet", "example.com", "foo bar"},
    {"juliet@example.com/foo@bar", "juliet", "example.com", "foo@bar"},
    {"foo\\20bar@example.com", "foo\\20bar", "example.com", ""},
    {"fussball@example.com", "fussball", "example.com", ""},
    {"fußball@example.com", "fußball", "example.com", ""},
    {"π@example.com", "π", "example.com", ""},
    {"Σ@example.com/foo", "σ", "example.com", "foo"},
    {"σ@example.com/foo", "σ", "example.com", "foo"},
    {"ς@example.com/foo", "ς", "example.com", "foo"},
    {"king@example.com/♚", "king", "example.com", "♚"},
    {"example.com", "", "example.com", ""},
    {"example.com/foobar", "", "example.com", "foobar"},
    {"a.example.com/b@example.net", "", "a.example.com", "b@example.net"},
    // Case and width: the local part and domain are folded, the resource kept.
    {"JULIET@Example.COM/Balcony", "juliet", "example.com", "Balcony"},
    {"ＪＵＬＩＥＴ@ｅｘａｍｐｌｅ．com", "juliet", "example.com", ""},
    {"ÅNGSTRÖM@example.com", "ångström", "example.com", ""},
    // Composed to NFC: "e" + combining acute becomes U+00E9.
    {"re\xCC\x81sume\xCC\x81@example.com/cafe\xCC\x81", "résumé", "example.com", "café"},
    // Non-ASCII spaces in the resource become U+0020.
    {"a@example.com/foo\u00A0bar\u3000", "a", "example.com", "foo bar "},
    {"שלום@example.com", "שלום", "example.com", ""},
    // Only the first "@" before the first "/" separates the local part.
    {"a@b/c@d/e", "a", "b", "c@d/e"},
    // Domains: one trailing dot dropped; IP literals kept; IDNs as U-labels.
    {"juliet@example.com.", "juliet", "example.com", ""},
    {"juliet@192.0.2.1/r", "juliet", "192.0.2.1", "r"},
    {"[::1]", "", "[::1]", ""},
    {"juliet@[2001:db8::1]/r", "juliet", "[2001:db8::1]", "r"},
    {"juliet@Bücher.example", "juliet", "bücher.example", ""},
    {"juliet@xn--bcher-kva.example", "juliet", "bücher.example", ""},
    {"juliet@XN--BCHER-KVA.example", "juliet", "bücher.example", ""},
    {"localhost", "", "localhost", ""},
};

TEST(Jid, ParsesAndPreparesValidAddresses) {
  for (const auto& c : kValid) {
    SCOPED_TRACE(c.input);
    auto jid = Jid::Parse(c.input);
    // A fatal check, because the lines below dereference jid. It leaves the whole test, so one
    // refused row keeps the later rows from running. The error text is read only when the check
    // fails, that is, when there is an error to read.
    ASSERT_TRUE(jid.has_value()) << jid.error().text();
    EXPECT_EQ(jid->Local(), c.local);
    EXPECT_EQ(jid->Domain(), c.domain);
    EXPECT_EQ(jid->Resource(), c.resource);

    // The text form parses back to the same address.
    auto again = Jid::Parse(jid->String());
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(*again, *jid);
    EXPECT_EQ(again->String(), jid->String());
  }
}

struct InvalidCase {
  // A std::string rather than a C string, so that a row can carry a NUL byte inside the address
  // when it is built with an explicit length.
  std::string input;
  std::string error;  // expected to occur in the error text
};

// Must stay above kInvalid, which uses it while being initialised; objects in one source file are
// initialised in order of definition. The row that appends one more "d" gets a label of 64 bytes,
// one over the limit.
const std::string k63(63, 'd');

// Two things to watch when editing rows. A \x escape takes in every hex digit after it, so the
// next character must not be one: "\x01z" ends at the "z". The rows with a NUL give their byte
// length by hand: "juliet@" is 7, and "[::", the NUL, "@" and "]" add 6, which makes 13.
const InvalidCase kInvalid[] = {
    // RFC 7622 section 3.5, invalid examples.
    {"\"juliet\"@example.com", "localpart must not contain '\"'"},
    {"foo bar@example.com", "localpart contains disallowed character U+0020"},
    {"juliet@example.com/", "resourcepart must not be empty"},
    {"@example.com/", "localpart must not be empty"},
    {"henry\u2163@example.com", "localpart contains disallowed character U+2163"},
    {"♚@example.com", "localpart contains disallowed character U+265A"},
    {"juliet@", "domainpart must not be empty"},
    {"/foobar", "domainpart must not be empty"},
    // Further local part and resource faults.
    {"@example.com", "localpart must not be empty"},
    {"", "domainpart must not be empty"},
    {".", "domainpart must not be empty"},
    {"a&b@example.com", "localpart must not contain '&'"},
    {"a:b@example.com", "localpart must not contain ':'"},
    {"a\tb@example.com", "localpart contains disallowed character U+0009"},
    {"a\xC2\xADz@example.com", "localpart contains disallowed character U+00AD"},
    {"a\xff@example.com", "localpart is not valid UTF-8"},
    {"aש@example.com", "localpart violates the bidirectional text rule"},
    {"juliet@example.com/a\x01z", "resourcepart contains disallowed character U+0001"},
    {"juliet@example.com/\xCD\xB8", "resourcepart contains unassigned code point U+0378"},
    {"juliet@example.com/\xED\xA0\x80", "resourcepart is not valid UTF-8"},
    // Domain faults.
    {"juliet@example..com", "invalid domainpart: empty label"},
    {"juliet@.example.com", "invalid domainpart: empty label"},
    {"juliet@example.com..", "invalid domainpart: empty label"},
    {"juliet@exa mple.com", "invalid domainpart: disallowed character U+0020"},
    {"juliet@-example.com", "invalid domainpart: label starts or ends with a hyphen"},
    {"juliet@" + k63 + "d.com", "invalid domainpart: label longer than 63 bytes"},
    {"juliet@[::1", "invalid domainpart: invalid IPv6 literal"},
    {"juliet@[::zz]", "invalid domainpart: invalid IPv6 literal"},
    {"juliet@[192.0.2.1]", "invalid domainpart: invalid IPv6 literal"},
    // inet_pton stops at a NUL: what follows must not pass unchecked.
    {std::string("juliet@[::\0@]", 13), "invalid domainpart: invalid IPv6 literal"},
    {std::string("juliet@[::1\0\xff]", 14), "invalid domainpart: invalid IPv6 literal"},
    {"juliet@ex♚mple.com", "invalid domainpart: "},
    {"juliet@xn--a.example", "invalid domainpart: "},
    // A-labels are checked as the U-labels they stand for: "xnynᏳ-" (its
    // capital lower-cases to a disallowed letter, and it ends in a hyphen),
    // "-ü", "ü-", and "xn--ü", which would read as an A-label again.
    {"juliet@xn--xnyn--xny.example", "invalid domainpart: "},
    {"juliet@xn--0bej7r.example", "invalid domainpart: "},
    {"juliet@xn----eha.example", "invalid domainpart: label starts or ends with a hyphen"},
    {"juliet@xn----dha.example", "invalid domainpart: label starts or ends with a hyphen"},
    {"juliet@xn--xn---3ra.example", "invalid domainpart: "},
    // U-labels typed in: the same rules.
    {"juliet@-\u00fc.example", "invalid domainpart: label starts or ends with a hyphen"},
    {"juliet@\u00fc-.example", "invalid domainpart: label starts or ends with a hyphen"},
    {"juliet@ab--\u00fc.example", "invalid domainpart: "},
};

TEST(Jid, RefusesInvalidAddresses) {
  for (const auto& c : kInvalid) {
    SCOPED_TRACE(c.input);
    auto jid = Jid::Parse(c.input);
    // Fatal, since error() is read next. If the address is wrongly accepted, the message shows
    // what it was parsed into.
    ASSERT_FALSE(jid.has_value()) << jid->String();
    EXPECT_EQ(jid.error().code(), xmpp::Errc::Address);
    // A substring match, so a row may pin only the start of the text. Rows that end in "invalid
    // domainpart: " accept any reason after that prefix.
    EXPECT_NE(jid.error().text().find(c.error), std::string::npos) << jid.error().text();
  }
}

// A domain of exactly n bytes made of short valid labels.
std::string DomainOfSize(std::size_t n) {
  // Each round adds a 31-byte label and a dot, and runs only while more than 32 bytes are left, so
  // the subtraction cannot wrap and at least one byte remains. For 1023, 31 rounds give 992 bytes
  // and leave 31; for 1024 they leave 32.
  std::string d;
  while (n - d.size() > 32) d += std::string(31, 'd') + ".";
  // The rest becomes the last label, so the result does not end in a dot. Parse drops one trailing
  // dot, which would make the tested size one byte smaller than asked for.
  d += std::string(n - d.size(), 'e');
  return d;
}

// Tests both sides of the limit for each part: 1023 bytes pass and 1024 are refused.
TEST(Jid, EachPartMayHoldUpTo1023Bytes) {
  const std::string ok(1023, 'a');
  const std::string tooLong(1024, 'a');
  // Two-byte characters: 1024 bytes after preparation, 512 characters.
  const std::string wideTooLong = [] {
    std::string s;
    // A limit counted in characters would let these 512 through, so this input shows that the
    // limit counts bytes.
    for (int i = 0; i < 512; ++i) s += "é";
    return s;
  }();
  struct Case {
    std::string input;
    std::string error;  // empty when valid
  };
  const Case cases[] = {
      {ok + "@example.com", ""},
      {tooLong + "@example.com", "localpart must be 1 to 1023 bytes"},
      {wideTooLong + "@example.com", "localpart must be 1 to 1023 bytes"},
      {"a@example.com/" + ok, ""},
      {"a@example.com/" + tooLong, "resourcepart must be 1 to 1023 bytes"},
      {"a@example.com/" + std::string(100000, 'r'), "resourcepart must be 1 to 1023 bytes"},
      {"a@" + DomainOfSize(1023), ""},
      {"a@" + DomainOfSize(1024), "domainpart must be 1 to 1023 bytes"},
  };
  for (const auto& c : cases) {
    // Cut to 40 bytes because one input is over 100000 bytes long. Rows that differ only in length
    // can therefore print the same trace.
    SCOPED_TRACE(c.input.substr(0, 40));
    auto jid = Jid::Parse(c.input);
    if (c.error.empty()) {
      EXPECT_TRUE(jid.has_value()) << jid.error().text();
    } else {
      ASSERT_FALSE(jid.has_value());
      // Compares the whole text, unlike the substring match used for kInvalid.
      EXPECT_EQ(jid.error().text(), c.error);
    }
  }
  // Checks the helper itself: if it returned a shorter domain, the accepted row above would say
  // nothing about the limit.
  ASSERT_EQ(DomainOfSize(1023).size(), 1023u);
}

TEST(Jid, TextAndBareForms) {
  auto full = Jid::Parse("Romeo@Example.net/Orchard");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->String(), "romeo@example.net/Orchard");
  EXPECT_EQ(full->Bare().String(), "romeo@example.net");
  EXPECT_TRUE(full->Bare().Resource().empty());

  auto moved = full->WithResource("Balcony");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->String(), "romeo@example.net/Balcony");
  EXPECT_EQ(full->WithResource("")->String(), "romeo@example.net");
  // The new resource goes through the checks too: U+0001 is refused here as it is in a parsed
  // address.
  EXPECT_FALSE(full->WithResource("a\x01").has_value());

  // A default Jid is the empty address, a value that Parse("") refuses to produce.
  EXPECT_TRUE(Jid().Empty());
  EXPECT_EQ(Jid().String(), "");
  EXPECT_EQ(Jid::Parse("example.com")->Bare().String(), "example.com");
}

// BareString and IsBareOf answer as Bare().String() and a comparison of the
// bare forms would.
TEST(Jid, BareFormsWithoutCopies) {
  struct Case {
    const char* address;
    const char* other;
  };
  // The first three rows are true and the rest false. In the fifth, both addresses are identical,
  // yet the answer is false because the left one has a resource and so is not a bare form.
  const Case cases[] = {
      {"room@muc.example.net", "room@muc.example.net/nick"},
      {"room@muc.example.net", "room@muc.example.net"},
      {"muc.example.net", "muc.example.net/nick"},
      {"muc.example.net", "room@muc.example.net/nick"},
      {"room@muc.example.net", "muc.example.net/nick"},
      {"room@muc.example.net/nick", "room@muc.example.net/nick"},
      {"room@muc.example.org", "room@muc.example.net/nick"},
      {"other@muc.example.net", "room@muc.example.net/nick"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " / " + c.other);
    auto a = Jid::Parse(c.address);
    auto b = Jid::Parse(c.other);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->BareString(), a->Bare().String());
    EXPECT_EQ(b->BareString(), b->Bare().String());
    // The expected answer is computed from the copying calls instead of being listed, so the two
    // ways are held to agree on every row.
    EXPECT_EQ(a->IsBareOf(*b), a->String() == b->Bare().String());
  }
  EXPECT_EQ(Jid().BareString(), "");
  EXPECT_TRUE(Jid().IsBareOf(Jid()));
}

TEST(Jid, FromPartsPreparesEachPart) {
  auto jid = Jid::FromParts("Room", "Conference.Example.org", "Nick Name");
  ASSERT_TRUE(jid.has_value()) << jid.error().text();
  EXPECT_EQ(jid->String(), "room@conference.example.org/Nick Name");

  // Empty local and resource arguments mean that the part is absent, so they are no error here,
  // while "@example.com" is refused when parsed. Only the domain is required, as the next check
  // shows.
  EXPECT_EQ(Jid::FromParts("", "example.org", "")->String(), "example.org");
  EXPECT_EQ(Jid::FromParts("a", "", "r").error().text(), "domainpart must not be empty");
  EXPECT_EQ(Jid::FromParts("a b", "example.org", "").error().text(),
            "localpart contains disallowed character U+0020");
}

}  // namespace
