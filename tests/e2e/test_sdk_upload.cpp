// Uploading through the test bed: the real upload service for round trips,
// limits and refusals, and a slot service of our own (another account
// answering slot requests) for puts that go to a local HTTPS server.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "../unit/sdk/support/http_server.h"
#include "sdk/upload.h"
#include "support/connected_client.h"
#include "support/bed.h"

namespace {

using namespace std::chrono_literals;
using zelltest::Bed;

// 10485760 bytes. The limit test expects discovery to report exactly this number, and the sizes
// tried around it (the limit, one byte more, twice the limit) are all derived from it.
constexpr std::int64_t kServiceLimit = 10 * 1024 * 1024;

// A connected client for `user`. `prepare` may add routes before serving
// starts. Counts the direct messages it gets.
class Account {
 public:
  // Returns once discovery is complete or after WaitUntil's default 10 s. The outcome of the wait
  // is dropped, so a test has to assert Discovered() before it relies on the session or the upload
  // component.
  explicit Account(const std::string& user, const std::function<void(sdk::XmppClient&)>& prepare = {})
      : client_(zelltest::BedLogin(user, user),
                {.dm = [this](sdk::XmppClient&, const sdk::XMPPChatMessage&) { ++messages_; }}) {
    // Client() dereferences the pointer that is null here, so neither `prepare` nor Start may be
    // reached.
    if (!client_.Made()) return;
    // Runs before Start, so the routes are in place before the connection thread can serve the
    // first request.
    if (prepare) prepare(client_.Client());
    client_.Start();
    zelltest::ConnectedClient::WaitUntil([&] { return Discovered(); });
  }
  // Connected, and the discovery task has found the upload service.
  bool Discovered() const { return client_.HasSession() && client_.Client().HttpUploadComponent.load(); }
  sdk::XmppClient& Client() { return client_.Client(); }
  // Needs a live session: the address is read through the session pointer, so call it only after
  // Discovered() has held.
  std::string Address() const { return client_.Address(); }
  int Messages() const { return messages_.load(); }

 private:
  std::atomic<int> messages_{0};  // written on the connection thread
  zelltest::ConnectedClient client_;  // last: its thread ends before messages_ goes
};

// Replaces the upload component that discovery found, so the next upload asks `jid` for its slot
// and checks sizes against `maxSize`. Call it only after Discovered() has held: discovery stores
// into the same field, and a later store would undo this one.
void UseService(sdk::XmppClient& client, const std::string& jid, std::int64_t maxSize) {
  auto component = std::make_shared<sdk::HttpUploadComponent>();
  component->Jid = xmpp::Jid::Parse(jid).value();
  component->MaxFileSize = maxSize;
  client.HttpUploadComponent.store(component);
}

// GET with the bed's CA; the body, or nothing on failure.
std::optional<std::string> Fetch(const std::string& url, const std::string& caFile) {
  // The handle is released on each return path, including the failures below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  std::string body;
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.get(), CURLOPT_CAINFO, caFile.c_str());
  // Keeps libcurl from using signals for its timeouts, which do not mix with the other threads of
  // this process.
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. Returning anything other than s * n would make libcurl abort the
  // transfer with a write error.
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, +[](char* p, std::size_t s, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, s * n);
    return s * n;
  });
  long status = 0;
  // CURLE_OK only says that the exchange completed; a 404 gets this far too, so the status is
  // checked separately.
  if (curl_easy_perform(h.get()) != CURLE_OK) return std::nullopt;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return std::nullopt;
  return body;
}

// A repeatable pattern that starts 7, 138, 13 (2 * 131 + 7 = 269, less 256). As 131 is odd, each
// run of 256 bytes holds every byte value once, NUL and line breaks included, so a transfer that
// treats the content as text would show.
std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 256);
  return s;
}

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp makes GoogleTest skip the test body, so the tests can use bed_
    // without a null check.
    auto bed = zelltest::Shared();
    ASSERT_TRUE(bed.has_value()) << bed.error();
    bed_ = *bed;
  }
  // Borrowed from zelltest::Shared; the fixture does not delete it.
  zelltest::Bed* bed_ = nullptr;
};

TEST_F(UploadTest, FileRoundTripsThroughTheService) {
  Account me("user1");
  ASSERT_TRUE(me.Discovered());
  struct Case {
    const char* name;
    std::size_t size;
  };
  // The second size, 10485760 bytes, shows that the limit is inclusive; the next test covers one
  // byte more.
  for (const Case& c : {Case{"small binary file", 1000}, Case{"exactly the service's limit", kServiceLimit}}) {
    const std::string content = Bytes(c.size);
    auto url = me.Client().UploadFileFromBytes("file:///home/alice/photos/hello.bin", content);
    ASSERT_TRUE(url.has_value()) << c.name << ": " << url.error().text();
    EXPECT_NE(url->find("hello.bin"), std::string::npos) << *url;
    auto fetched = Fetch(*url, bed_->CaFile());
    ASSERT_TRUE(fetched.has_value()) << c.name << ": GET " << *url;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data, as
    // EXPECT_EQ would.
    EXPECT_TRUE(*fetched == content) << c.name << ": the file came back changed";
  }
}

TEST_F(UploadTest, RefusalsByTheClientAndByTheService) {
  Account me("user1");
  ASSERT_TRUE(me.Discovered());
  const auto found = me.Client().HttpUploadComponent.load();
  EXPECT_EQ(found->MaxFileSize, kServiceLimit);

  // 10485761 bytes against a limit of 10485760: the text carries both numbers, which tells the
  // client's own check from the service's refusal further down.
  auto tooLarge = me.Client().UploadFileFromBytes("big.bin", Bytes(kServiceLimit + 1));
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_EQ(tooLarge.error().text(), "failed to get upload slot: upload size too large, want " +
                                         std::to_string(kServiceLimit + 1) + ", have " + std::to_string(kServiceLimit));

  // Believing in a larger limit, the client asks; the service answers with
  // an error, which carries no slot.
  UseService(me.Client(), Bed::UploadDomain(), 2 * kServiceLimit);
  auto refused = me.Client().UploadFileFromBytes("big.bin", Bytes(kServiceLimit + 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "upload slot is malformed");

  // Takes the component away, as if discovery had found none; the upload then fails before any
  // size is compared.
  me.Client().HttpUploadComponent.store(nullptr);
  auto none = me.Client().UploadFileFromBytes("a.txt", "abc");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "failed to get upload slot: no upload component found yet, try discovering services");
}

// user3 answers slot requests with a put URL of the test's choosing, after
// `delay`.
struct SlotService {
  // The handler reads these fields through `this` at each request, so a SlotService has to outlive
  // the account it was prepared for. The tests declare it before the Account for that reason.
  std::string putUrl;
  std::string getUrl = "https://files.example.test/f";
  std::chrono::milliseconds delay{0};
  void Prepare(sdk::XmppClient& client) {
    client.Multiplexer.AddIqHandler(
        "get", "request", std::string(sdk::kHttpUploadNs),
        [this](const xmpp::IqHeader&, xmpp::xml::ElementView)
            -> std::expected<std::optional<xmpp::xml::Stanza>, xmpp::StanzaError> {
          // Holds the answer back, so that a test can watch what the uploading client does in the
          // meantime.
          std::this_thread::sleep_for(delay);
          xmpp::xml::Builder slot("slot", sdk::kHttpUploadNs);
          slot.Start("put").Attr("url", putUrl).End().Start("get").Attr("url", getUrl).End();
          return std::move(slot).Finish();
        });
  }
};

TEST_F(UploadTest, PutsThatTheHttpServerDoesNotTake) {
  // Answers each put with 204. That is a success code in HTTP, yet the upload has to report it as
  // a failure.
  sdk::test::HttpServer noContent(204);
  struct Case {
    const char* name;
    std::string putUrl;
    std::string error;  // the text starts with this
  };
  const Case cases[] = {
      {"status 204", noContent.Url() + "/put", "upload failed with status code: 204"},
      {"put URL that does not parse", "::not a url", "failed to create upload request: "},
  };
  for (const auto& c : cases) {
    SlotService service{c.putUrl};
    Account store("user3", [&](sdk::XmppClient& client) { service.Prepare(client); });
    Account me("user1");
    ASSERT_TRUE(store.Discovered() && me.Discovered()) << c.name;
    // From here slots come from user3's full address. The limit of 1000 is far above the 4 bytes
    // sent, so the size check cannot be what fails.
    UseService(me.Client(), store.Address(), 1000);
    auto url = me.Client().UploadFileFromBytes("f.txt", "data");
    ASSERT_FALSE(url.has_value()) << c.name;
    EXPECT_TRUE(url.error().text().starts_with(c.error)) << c.name << ": " << url.error().text();
  }
  // Only the 204 case reached the server; the URL that does not parse failed before a request was
  // made.
  EXPECT_EQ(noContent.Requests().size(), 1u);
}

// The slot is held back for 1500 ms. The message goes out about 200 ms after the upload starts and
// is polled for up to 200 * 5 ms = 1 s, so the check normally ends near 1200 ms, while the slot is
// still outstanding.
TEST_F(UploadTest, MessagesKeepArrivingWhileTheSlotIsAwaited) {
  sdk::test::HttpServer created(201);
  SlotService service{created.Url() + "/put", "https://files.example.test/f", 1500ms};
  Account store("user3", [&](sdk::XmppClient& client) { service.Prepare(client); });
  Account me("user1");
  ASSERT_TRUE(store.Discovered() && me.Discovered());
  UseService(me.Client(), store.Address(), 1000);
  auto peer = zelltest::Peer::Start(*bed_, {.user = "user2"});
  ASSERT_TRUE(peer.has_value()) << peer.error();

  // launch::async forces a thread of its own; a deferred call would not start until get(), and
  // nothing would be pending meanwhile.
  auto upload = std::async(std::launch::async, [&] { return me.Client().UploadFileFromBytes("f.txt", "data"); });
  // Gives the slot request time to go out before the message is sent.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE((*peer)->SendMessage(me.Address(), "chat", "while you wait"));
  for (int i = 0; i < 200 && me.Messages() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(me.Messages(), 1) << "the message waited for the slot";
  EXPECT_EQ(upload.wait_for(0s), std::future_status::timeout) << "the slot came too early to show anything";
  auto url = upload.get();
  ASSERT_TRUE(url.has_value()) << url.error().text();
  // The upload's result is the slot's get URL, not the address the body was put to.
  EXPECT_EQ(*url, "https://files.example.test/f");
  ASSERT_EQ(created.Requests().size(), 1u);
  EXPECT_EQ(created.Requests()[0].body, "data");

  // A second message shows that the client still receives once the upload is over.
  ASSERT_TRUE((*peer)->SendMessage(me.Address(), "chat", "after"));
  for (int i = 0; i < 200 && me.Messages() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(me.Messages(), 2);
}

}  // namespace
