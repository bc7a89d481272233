/*
 * Drives the SASL mechanisms as plain message exchanges, without a stream or a server. A mechanism
 * is used in a fixed order: Start gives the first message, Step answers a challenge, and Finish
 * judges the data that came with the server's success. Fixed nonces make SCRAM messages
 * repeatable, so they can be compared with the example of the RFC or with values computed here
 * directly through OpenSSL. The remaining tests cover the parts the messages rest on: name
 * escaping, password preparation, PLAIN's layout and strict base64.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "xmpp/sasl/mechanism.h"

namespace xmpp::sasl {
namespace {

// RFC 5802 section 5.
constexpr std::string_view kClientNonce = "fyko+d2lbbFgONRv9qkxdawL";
// The nonce begins with the client's own and goes on with the server's part, as a client must
// demand.
constexpr std::string_view kServerFirst = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096";
// The c= value "biws" is base64 for "n,,", the header of a login without channel binding.
constexpr std::string_view kClientFinal =
    "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=";
constexpr std::string_view kServerFinal = "v=rmF9pqV8S7suAoZWja4dJRkFsKQ=";

// Takes the nonce from a callback that returns the RFC's value. With a random one neither the
// proof nor the server signature could match the constants above.
std::unique_ptr<Mechanism> RfcScram(ChannelBinding binding = {}) {
  return MakeScramSha1("user", "pencil", std::move(binding), [] { return std::string(kClientNonce); });
}

TEST(Scram, Rfc5802Example) {
  auto m = RfcScram();
  EXPECT_EQ(m->Name(), "SCRAM-SHA-1");
  auto first = m->Start();
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL");
  auto final = m->Step(kServerFirst);
  ASSERT_TRUE(final) << final.error().text();
  EXPECT_EQ(*final, kClientFinal);
  auto done = m->Finish(kServerFinal);
  EXPECT_TRUE(done) << done.error().text();
}

TEST(Scram, ServerFinalAsChallengeThenEmptySuccess) {
  auto m = RfcScram();
  ASSERT_TRUE(m->Start());
  ASSERT_TRUE(m->Step(kServerFirst));
  auto answer = m->Step(kServerFinal);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(*answer, "");
  // Empty data is enough here because Step has already verified the signature. Without that step
  // the same call must fail, see "no signature at all" below.
  EXPECT_TRUE(m->Finish(""));
  EXPECT_TRUE(m->Finish(kServerFinal));  // repeated with <success/>
  // Differs from the right signature in one letter. Having verified one earlier does not make a
  // wrong one acceptable.
  EXPECT_FALSE(m->Finish("v=rmF9pqV8S7suAoZWja4dJRkGsKQ="));
}

// Every way a hostile or broken server can go wrong, after a correct start.
TEST(Scram, RefusesBadServerMessages) {
  struct Case {
    std::string name;
    std::string serverFirst;
    std::string serverFinal;  // checked only when serverFirst is accepted
    std::string error;        // expected part of the error text
  };
  const std::string first(kServerFirst);
  // The first four cases pass Step and must fail in Finish; the others must fail in Step. The
  // nonce has to start with the client's and be longer, the count must be a number in range to its
  // last character, and the attributes must come in the order r, s, i.
  const std::vector<Case> cases = {
      {"tampered signature", first, "v=rmF9pqV8S7suAoZWja4dJRkGsKQ=", "server signature mismatch"},
      {"signature of another length", first, "v=cm1GOXBxVjhTN3N1QW9aV2phNGRKUmtGc0tR", "server signature mismatch"},
      {"server error in final", first, "e=invalid-proof", "server error: invalid-proof"},
      {"no signature at all", first, "", "did not prove"},
      {"nonce not ours", "r=XXXX+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096", "", "nonce"},
      {"nonce not extended", "r=fyko+d2lbbFgONRv9qkxdawL,s=QSXCR+Q6sek8bf92,i=4096", "", "nonce"},
      {"zero iterations", "r=fyko+d2lbbFgONRv9qkxdawL3rfc,s=QSXCR+Q6sek8bf92,i=0", "", "iteration count"},
      {"huge iterations", "r=fyko+d2lbbFgONRv9qkxdawL3rfc,s=QSXCR+Q6sek8bf92,i=1000001", "", "iteration count"},
      {"iterations not a number", "r=fyko+d2lbbFgONRv9qkxdawL3rfc,s=QSXCR+Q6sek8bf92,i=12x", "", "iteration count"},
      {"salt not base64", "r=fyko+d2lbbFgONRv9qkxdawL3rfc,s=QSX!,i=4096", "", "salt"},
      {"mandatory extension", "m=ext,r=fyko+d2lbbFgONRv9qkxdawL3rfc,s=QSXCR+Q6sek8bf92,i=4096", "", "extension"},
      {"attributes out of order", "s=QSXCR+Q6sek8bf92,r=fyko+d2lbbFgONRv9qkxdawL3rfc,i=4096", "", "malformed"},
      {"garbage", "hello", "", "malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = RfcScram();
    ASSERT_TRUE(m->Start());
    auto final = m->Step(c.serverFirst);
    Error err;
    // A server-first message accepted by mistake is still caught: Finish would then fail for lack
    // of a signature, and its text would not contain the part expected, such as "nonce".
    if (final) {
      auto done = m->Finish(c.serverFinal);
      ASSERT_FALSE(done);
      err = done.error();
    } else {
      err = final.error();
    }
    EXPECT_EQ(err.code(), Errc::Sasl);
    EXPECT_NE(err.text().find(c.error), std::string::npos) << err.text();
    // No error text may carry the password.
    EXPECT_EQ(err.text().find("pencil"), std::string::npos);
  }
}

// Independent computation of the client proof and server signature.
std::string HmacSha1(std::string_view key, std::string_view data) {
  // A SHA-1 digest is 20 bytes long; OpenSSL reports the length it wrote in n.
  unsigned char out[20];
  unsigned int n = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Sha1(std::string_view data) {
  unsigned char out[20];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

TEST(Scram, ChannelBindingFlags) {
  // The length is given because the data contains a zero byte: without it the string would end
  // after three bytes. It checks that binding data is handled as bytes, not as text.
  const std::string binding("\x01\x02\xff\x00tls-bytes", 13);
  struct Case {
    ChannelBinding cb;
    std::string name;
    std::string gs2;
    std::string cbData;  // appended to the GS2 header inside c=
  };
  // Only the flag that really binds changes the name to PLUS. "n" and "y" share the plain name and
  // differ in the header, which reaches the proof through c=.
  const std::vector<Case> cases = {
      {{ChannelBinding::Flag::NotSupported, "", ""}, "SCRAM-SHA-1", "n,,", ""},
      {{ChannelBinding::Flag::SupportedNotUsed, "", ""}, "SCRAM-SHA-1", "y,,", ""},
      {{ChannelBinding::Flag::Used, "tls-unique", binding}, "SCRAM-SHA-1-PLUS", "p=tls-unique,,", binding},
      {{ChannelBinding::Flag::Used, "tls-exporter", binding}, "SCRAM-SHA-1-PLUS", "p=tls-exporter,,", binding},
  };
  const std::string salt = "salt-of-the-server";
  const std::string serverFirst = "r=" + std::string(kClientNonce) + "srv,s=" + Base64Encode(salt) + ",i=4096";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gs2);
    auto m = RfcScram(c.cb);
    EXPECT_EQ(m->Name(), c.name);
    auto first = m->Start();
    ASSERT_TRUE(first) << first.error().text();
    // The first message without its GS2 header; the signed text begins with this part.
    const std::string bare = "n=user,r=" + std::string(kClientNonce);
    EXPECT_EQ(*first, c.gs2 + bare);

    auto final = m->Step(serverFirst);
    ASSERT_TRUE(final) << final.error().text();
    // Header and binding data are encoded together, so a flag or binding changed on the way no
    // longer matches what the proof covers.
    const std::string withoutProof =
        "c=" + Base64Encode(c.gs2 + c.cbData) + ",r=" + std::string(kClientNonce) + "srv";
    ASSERT_TRUE(final->starts_with(withoutProof + ",p=")) << *final;

    // The salted password, with the same salt and 4096 rounds that serverFirst announces; 6 is the
    // length of "pencil".
    std::string salted(20, '\0');
    PKCS5_PBKDF2_HMAC("pencil", 6, reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      4096, EVP_sha1(), 20, reinterpret_cast<unsigned char*>(salted.data()));
    const std::string authMessage = bare + "," + serverFirst + "," + withoutProof;
    const std::string clientKey = HmacSha1(salted, "Client Key");
    const std::string signature = HmacSha1(Sha1(clientKey), authMessage);
    std::string proof(20, '\0');
    // The proof is the client key hidden under the signature. A server that stores just the hash
    // of that key can compute the signature, undo the XOR and check the result.
    for (std::size_t i = 0; i < 20; ++i) proof[i] = static_cast<char>(clientKey[i] ^ signature[i]);
    // The 3 skips ",p=".
    EXPECT_EQ(final->substr(withoutProof.size() + 3), Base64Encode(proof));

    const std::string serverSignature = HmacSha1(HmacSha1(salted, "Server Key"), authMessage);
    EXPECT_TRUE(m->Finish("v=" + Base64Encode(serverSignature)));
  }
}

TEST(Scram, StartRefusesUnusableInput) {
  // Filled inside a lambda because an initializer list would have to copy its elements, and a
  // unique_ptr cannot be copied.
  const std::vector<std::pair<std::string, std::unique_ptr<Mechanism>>> cases = [] {
    std::vector<std::pair<std::string, std::unique_ptr<Mechanism>>> v;
    v.emplace_back("binding without data", RfcScram({ChannelBinding::Flag::Used, "tls-unique", ""}));
    // A comma separates attributes, so this nonce would be cut to "a" by the reader of the
    // message.
    v.emplace_back("nonce with comma", MakeScramSha1("user", "pencil", {}, [] { return std::string("a,b"); }));
    v.emplace_back("empty user", MakeScramSha1("", "pencil", {}, [] { return std::string("abc"); }));
    return v;
  }();
  for (const auto& [name, m] : cases) {
    auto r = m->Start();
    EXPECT_FALSE(r) << name;
  }
}

TEST(Scram, RandomNoncesDiffer) {
  auto a = MakeScramSha1("user", "pencil", {});
  auto b = MakeScramSha1("user", "pencil", {});
  auto fa = a->Start();
  auto fb = b->Start();
  ASSERT_TRUE(fa && fb);
  EXPECT_NE(*fa, *fb);
  EXPECT_EQ(fa->size(), std::string("n,,n=user,r=").size() + 32);  // 24 bytes in base64
}

TEST(Scram, EscapesUserNames) {
  // The equals sign is escaped too; otherwise a name that contains "=2C" could not be told from
  // one with a comma.
  EXPECT_EQ(ScramEscapeName("a=b,c"), "a=3Db=2Cc");
  auto m = MakeScramSha1("x,y=z", "pw", {}, [] { return std::string("nonce"); });
  EXPECT_EQ(*m->Start(), "n,,n=x=2Cy=3Dz,r=nonce");
}

TEST(Scram, PreparesNonAsciiPasswords) {
  // SASLprep maps U+00A0 (no-break space) to a space and U+2168 (ROMAN
  // NUMERAL NINE) to "IX": both spellings must give the same proof.
  const std::string serverFirst = "r=abcdef,s=" + Base64Encode("salt") + ",i=4096";
  // Nonce, salt and count are fixed, so the password is the one thing that can change the answer.
  auto proofFor = [&](std::string password) {
    auto m = MakeScramSha1("user", std::move(password), {}, [] { return std::string("abc"); });
    EXPECT_TRUE(m->Start());
    auto final = m->Step(serverFirst);
    EXPECT_TRUE(final) << final.error().text();
    return final ? *final : std::string();
  };
  // The literal is split after \xa0 because the following "b" is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(proofFor("a\xc2\xa0" "b\xe2\x85\xa8"), proofFor("a bIX"));
  // A control character is prohibited by SASLprep. The failure shows up in Step, where the
  // password is first needed, so Start still succeeds.
  auto m = MakeScramSha1("user", std::string("bad\x07", 4), {}, [] { return std::string("abc"); });
  ASSERT_TRUE(m->Start());
  auto r = m->Step(serverFirst);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("SASLprep"), std::string::npos);
}

TEST(Plain, EncodesAndRefusesChallenges) {
  auto m = MakePlain("juliet", "r0m30myr0m30");
  EXPECT_EQ(m->Name(), "PLAIN");
  auto first = m->Start();
  ASSERT_TRUE(first);
  // An empty authorization identity, then name and password, each after a zero byte: 1 + 6 + 1 +
  // 12 = 20 bytes.
  EXPECT_EQ(*first, std::string("\0juliet\0r0m30myr0m30", 20));
  EXPECT_FALSE(m->Step("anything"));
  EXPECT_TRUE(m->Finish(""));
  // A zero byte in the password would read as another separator, so Start refuses it.
  EXPECT_FALSE(MakePlain("a", std::string("b\0c", 3))->Start());
}

TEST(Base64, Table) {
  // RFC 4648 section 10.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [raw, text] : vectors) {
    EXPECT_EQ(Base64Encode(raw), text) << text;
    auto decoded = Base64Decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, raw) << text;
  }
  // Decoding is strict: full groups of four, padding only at the end, no white space. "Zh==" is
  // refused because its last four bits are not zero; it would otherwise be a second spelling of
  // "Zg==". "Zm9=" fails in the same way beside "Zm8=".
  for (std::string bad : {"Zg", "Zg=", "Z===", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "=Zm9", "Zg==Zg==", "Zm9$"}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace xmpp::sasl
