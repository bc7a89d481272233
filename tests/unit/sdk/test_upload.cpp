// Uploading: the slot request over the session, its answer, and the PUT to
// a local HTTPS server (and a plain one that must get nothing).
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <string_view>

#include "sdk/upload.h"
#include "sdk/upload_errors.h"
#include "support/client_harness.h"
#include "support/http_server.h"
#include "support/stanza_text.h"

namespace sdk {
namespace {

using test::ClientHarness;
using test::HttpServer;

// The same address is written out in the expected slot request and in the answers below, so they
// have to change together.
constexpr const char* kService = "upload.example.org";

// Gives the client an upload service without any discovery. An empty address leaves the
// component's own unset, which is how a service without an address is made. The size is taken as a
// literal limit: 0 refuses even a small file and does not mean "unlimited".
void SetService(XmppClient& client, std::int64_t maxSize, std::string_view jid = kService) {
  auto component = std::make_shared<HttpUploadComponent>();
  if (!jid.empty()) component->Jid = xmpp::Jid::Parse(jid).value();
  component->MaxFileSize = maxSize;
  // Stored once it is filled in, so the client cannot pick up a component without its address or
  // limit.
  client.HttpUploadComponent.store(component);
}

// A version 4 UUID in lowercase text form, the shape of the request ids.
bool IsUuidV4(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison catches both faults: a missing dash at 8, 13, 18 or 23, and a dash anywhere
    // else.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Index 14 opens the third group and holds the version. Index 19 opens the fourth and holds the
  // variant, whose top two bits are 10, which leaves the digits 8, 9, a and b.
  return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

// The filename of a slot request for 4 bytes written exactly as the client
// writes it; nothing when it is shaped otherwise.
std::optional<std::string> SlotRequestFilename(std::string_view request) {
  constexpr std::string_view kHead = "<iq id=\"";
  constexpr std::size_t kIdLength = 36;
  constexpr std::string_view kMiddle =
      "\" to=\"upload.example.org\" type=\"get\"><request xmlns=\"urn:xmpp:http:upload:0\" filename=\"";
  // The size is fixed at 4, so this check fits only uploads of four bytes.
  constexpr std::string_view kTail = "\" size=\"4\"/></iq>";
  // The length is checked before the id is cut out, so a short request gives nothing instead of a
  // partial id.
  if (!request.starts_with(kHead) || request.size() < kHead.size() + kIdLength) return std::nullopt;
  if (!IsUuidV4(request.substr(kHead.size(), kIdLength))) return std::nullopt;
  request.remove_prefix(kHead.size() + kIdLength);
  // The size check comes first: without it the middle and the tail could match overlapping text,
  // and the subtraction below would wrap around.
  if (request.size() < kMiddle.size() + kTail.size() || !request.starts_with(kMiddle) || !request.ends_with(kTail)) {
    return std::nullopt;
  }
  const auto name = request.substr(kMiddle.size(), request.size() - kMiddle.size() - kTail.size());
  // A quote here means that another attribute stands between filename and size, such as a content
  // type, and was taken for part of the name.
  if (name.find('"') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

// Plays the upload service: answers the first slot request with `answer`,
// where "$ID" stands for the request's id. Keeps the request it saw.
class SlotService {
 public:
  SlotService(ClientHarness& h, std::string answer) : h_(h) {
    // The answer is moved into the thread's own function object, which is mutable because the id
    // is filled in there.
    thread_ = std::thread([this, answer = std::move(answer)]() mutable {
      auto written = h_.stream().WaitForWritten(1);
      // If nothing was written there is no request to answer; the thread just ends and the kept
      // request stays empty.
      if (written.empty()) return;
      request_ = written[0];
      auto iq = test::ParseStanza(request_);
      std::string id(iq.Root().Attr("id").value_or(""));
      // Each search starts from the beginning again. That ends because the request's id, a UUID,
      // does not itself contain "$ID".
      for (std::size_t at; (at = answer.find("$ID")) != std::string::npos;) answer.replace(at, 3, id);
      h_.stream().Inject(answer);
    });
  }
  // The thread uses the harness by reference, so it has to end before the harness goes. Declare
  // the service after the harness: it is then destroyed first, also when a failed assertion leaves
  // the test early.
  ~SlotService() {
    if (thread_.joinable()) thread_.join();
  }
  // The slot request as written; valid once the upload returned.
  std::string Request() {
    // Joining is what makes reading the request sound, as the thread writes it without a lock. The
    // check allows a second call, and the destructor after it.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  ClientHarness& h_;
  std::string request_;
  std::thread thread_;
};

// The arguments go into the XML as they are, so a caller has to escape an ampersand in a URL
// itself. The "$ID" is left for the service thread to fill in, and the headers land inside the put
// element.
std::string Slot(const std::string& put, const std::string& get, const std::string& headers = "") {
  return "<iq type='result' id='$ID' from='upload.example.org' to='me@example.org/zell'>"
         "<slot xmlns='urn:xmpp:http:upload:0'><put url='" + put + "'>" + headers + "</put><get url='" + get +
         "'/></slot></iq>";
}

TEST(UploadTest, RefusesBeforeAskingForASlot) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> maxSize;  // no service when absent
    std::string jid;
    std::string filename, content;
    std::string error;
    UploadErrc code;
  };
  // The size limit is inclusive: 5 bytes against 4 is refused, while a later test sends 4 against
  // 4. Empty input is refused with a text of its own, without the words about the slot.
  const Case cases[] = {
      {"no service found yet", std::nullopt, kService, "a.txt", "abc",
       "failed to get upload slot: no upload component found yet, try discovering services", UploadErrc::NoService},
      {"service without address", 100, "", "a.txt", "abc",
       "failed to get upload slot: no upload component found yet, try discovering services", UploadErrc::NoService},
      {"one byte too large", 4, kService, "a.txt", "12345", "failed to get upload slot: upload size too large, want 5, have 4",
       UploadErrc::TooLarge},
      {"service without a size limit", 0, kService, "a.txt", "abc",
       "failed to get upload slot: upload size too large, want 3, have 0", UploadErrc::TooLarge},
      {"empty file name", 100, kService, "", "abc", "filename and content cannot be empty", UploadErrc::Input},
      {"empty content", 100, kService, "a.txt", "", "filename and content cannot be empty", UploadErrc::Input},
  };
  for (const auto& c : cases) {
    ClientHarness h;
    if (c.maxSize) SetService(h.client(), *c.maxSize, c.jid);
    // No slot service runs here, since these uploads must fail before a request is written.
    auto url = h.client().UploadFileFromBytes(c.filename, c.content);
    ASSERT_FALSE(url.has_value()) << c.name;
    EXPECT_EQ(url.error().text(), c.error) << c.name;
    EXPECT_EQ(url.error().code(), c.code) << c.name;  // the wrap keeps the upload's own code
    EXPECT_EQ(h.stream().Written(), std::vector<std::string>{}) << c.name << ": nothing may be sent";
  }
}

TEST(UploadTest, PutsTheFileAndReturnsTheGetUrl) {
  struct Case {
    const char* name;
    int status;
    std::string filename;
    std::string requestedName;
    bool succeeds;
  };
  // Just the last part of the path is asked for as the name, also for a file URI and with a slash
  // at the end. Success means 200 or 201 here; 204 is reported as a failure although it is a 2xx
  // status.
  const Case cases[] = {
      {"created, size exactly at the limit, path", 201, "/home/u/photos/cat.png", "cat.png", true},
      {"ok, file URI with trailing slash", 200, "file:///home/u/photos/cat.png/", "cat.png", true},
      {"no content", 204, "cat.png", "cat.png", false},
      {"server error", 500, "cat.png", "cat.png", false},
  };
  for (const auto& c : cases) {
    ClientHarness h;
    HttpServer http(c.status);
    SetService(h.client(), 4);
    // The "&amp;" is XML escaping. The client must decode it, so the server sees a plain "&" in
    // the target checked below.
    SlotService service(h, Slot(http.Url() + "/put/cat.png?x=1&amp;y=2", "https://files.example.org/get/cat.png"));
    // Four bytes: the escape ends before the "P", which is not a hex digit. That equals the limit
    // set above and the size in the expected request.
    auto url = h.client().UploadFileFromBytes(c.filename, "\x89PNG");

    std::string request = service.Request();
    const auto filename = SlotRequestFilename(request);
    ASSERT_TRUE(filename.has_value()) << c.name << ": " << request;
    EXPECT_EQ(*filename, c.requestedName) << c.name;

    if (c.succeeds) {
      ASSERT_TRUE(url.has_value()) << c.name << ": " << url.error().text();
      EXPECT_EQ(*url, "https://files.example.org/get/cat.png") << c.name;
    } else {
      ASSERT_FALSE(url.has_value()) << c.name;
      EXPECT_EQ(url.error().text(), "upload failed with status code: " + std::to_string(c.status)) << c.name;
      // The status stays inspectable as the cause.
      EXPECT_EQ(url.error().code(), UploadErrc::Status) << c.name;
      // Has to stop the test, as the checks after it look into the cause.
      ASSERT_NE(url.error().cause(), nullptr) << c.name;
      EXPECT_EQ(url.error().cause()->code().category().name(), std::string_view("http")) << c.name;
      EXPECT_EQ(url.error().cause()->code().value(), c.status) << c.name;
      EXPECT_EQ(url.error().cause()->text(), "HTTP status " + std::to_string(c.status)) << c.name;
    }
    auto puts = http.Requests();
    // Exactly one PUT, also after a 500: a failed upload is not tried again.
    ASSERT_EQ(puts.size(), 1u) << c.name;
    EXPECT_EQ(puts[0].method, "PUT") << c.name;
    EXPECT_EQ(puts[0].target, "/put/cat.png?x=1&y=2") << c.name;
    EXPECT_EQ(puts[0].body, "\x89PNG") << c.name;
    EXPECT_EQ(puts[0].Header("Content-Length"), "4") << c.name;
    // The upload was given no content type, and the client must not make one up.
    EXPECT_EQ(puts[0].Header("Content-Type"), std::nullopt) << c.name;
  }
}

// A PUT that the server never answers ends: by the low-speed limit, by the
// whole upload's deadline, or at once when the caller cancels it.
TEST(UploadTest, StalledPutEndsByItsLimitOrWhenCancelled) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    UploadTransferLimits limits;
    bool cancel;  // cancelled once the server holds the whole request
    xmpp::Errc code;
    std::string text;  // the start of the error text
    std::error_code cause;  // libcurl's code under it, if any
  };
  // Shortens just the low-speed time. The whole upload's deadline keeps its default of at least a
  // minute, so the stall is what ends this case.
  UploadTransferLimits quick;
  quick.lowSpeedTime = 1s;
  // With nothing added per MiB the deadline is exactly 300 ms for any size, which is the number
  // the error text repeats.
  UploadTransferLimits shortDeadline;
  shortDeadline.totalBase = 300ms;
  shortDeadline.totalPerMiB = 0ms;
  const Case cases[] = {
      {"no answer: under the minimum rate", quick, false, xmpp::Errc::Timeout,
       "failed to upload file: the transfer stalled: ", CurlCode(CURLE_OPERATION_TIMEDOUT)},
      {"no answer: past the whole upload's deadline", shortDeadline, false, xmpp::Errc::Timeout,
       "failed to upload file: the upload took longer than its limit of 300 ms for 4 bytes", UploadErrc::Deadline},
      {"cancelled while waiting", UploadTransferLimits{}, true, xmpp::Errc::Cancelled,
       "failed to upload file: context canceled", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    // Status 0 makes a server that takes the request and sends no answer.
    HttpServer http(0);
    SetService(h.client(), 4);
    SlotService service(h, Slot(http.Url() + "/put/cat.png", "https://files.example.org/get/cat.png"));
    auto [ctx, cancel] = xmpp::Context::WithCancel(xmpp::Context::Background());
    std::thread canceller;
    if (c.cancel) {
      // Not after a fixed time: a slow machine may not have sent the body
      // yet, and the case is about a transfer that waits for its answer.
      canceller = std::thread([&cancel, &http] {
        // If the request never arrives, the upload is cancelled anyway after 4 seconds, so that
        // the test ends with a failure instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + 4s;
        while (http.Requests().empty() && std::chrono::steady_clock::now() < giveUp) {
          std::this_thread::sleep_for(5ms);
        }
        cancel();
      });
    }
    const auto started = std::chrono::steady_clock::now();
    auto url = h.client().UploadFileFromBytes(ctx, "cat.png", "\x89PNG", c.limits);
    const auto took = std::chrono::steady_clock::now() - started;
    // Joined before the first assertion that can leave the test: destroying a thread that is still
    // joinable terminates the whole program.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(url.has_value());
    EXPECT_TRUE(url.error().Is(c.code)) << url.error().text();
    // The cancelled case names no cause, and its empty code skips this check.
    if (c.cause) {
      EXPECT_TRUE(url.error().Is(c.cause)) << url.error().text();
    }
    // Only the start is compared, because the stalled case goes on with further words after its
    // colon.
    EXPECT_TRUE(url.error().text().starts_with(c.text)) << url.error().text();
    // Far below the default deadline, so an upload that ignored its short limit or the cancelling
    // would fail here.
    EXPECT_LT(took, 5s);
    EXPECT_EQ(http.Requests().size(), 1u) << "the body went out whole";
  }
}

// Both URLs of a slot must be https: the file and the slot's Authorization
// header never travel in clear, and nothing but a web address reaches the
// clipboard. Refused slots send nothing at all: no connection to either
// server, no stanza after the slot request. A server on a loopback address
// is fine over https.
TEST(UploadTest, SlotUrlsMustBeHttpsOrNothingIsSent) {
  // Both servers live through the whole table, so their counts at the end cover all the cases
  // together.
  HttpServer https(201);
  HttpServer http(201, test::HttpScheme::Http);
  struct Case {
    const char* name;
    std::string put, get;
    std::string error;  // empty: the upload succeeds
    std::error_code code = {};
  };
  const std::string good = "https://files.example.org/get/f";
  // Schemes are compared without regard to case and named in lowercase, as the capital "HTTP" row
  // shows. A bad put URL is reported as a request that could not be created, a bad get URL as a
  // malformed slot. An expected text that ends in a space is just the start of the real one.
  const Case cases[] = {
      {"http put", http.Url() + "/p", good, "failed to create upload request: the put URL must be https, not http",
       UploadErrc::NotHttps},
      {"http put in capitals", "HTTP://127.0.0.1:" + http.Url().substr(http.Url().rfind(':') + 1) + "/p", good,
       "failed to create upload request: the put URL must be https, not http", UploadErrc::NotHttps},
      {"http get", https.Url() + "/p", "http://files.example.org/get/f",
       "upload slot is malformed: the get URL must be https, not http", UploadErrc::NotHttps},
      {"javascript get", https.Url() + "/p", "javascript:alert(document.cookie)",
       "upload slot is malformed: the get URL must be https, not javascript", UploadErrc::NotHttps},
      {"file put", "file:///etc/passwd", good, "failed to create upload request: the put URL must be https, not file",
       UploadErrc::NotHttps},
      {"data get", https.Url() + "/p", "data:text/html,hi",
       "upload slot is malformed: the get URL must be https, not data", UploadErrc::NotHttps},
      {"put without a scheme", "::not a url", good, "failed to create upload request: the put URL must be https",
       UploadErrc::NotHttps},
      {"get without a scheme", https.Url() + "/p", "//files.example.org/f",
       "upload slot is malformed: the get URL must be https", UploadErrc::NotHttps},
      {"https get that does not parse", https.Url() + "/p", "https://files.example.org/a\nb",
       "upload slot is malformed: invalid get URL: ",
       UploadErrc::BadRequest},
      {"https to a loopback address", https.Url() + "/p", good, ""},
  };
  int putsAllowed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    SetService(h.client(), 100);
    // Every slot carries the secret header, so the refused ones would have something to give away
    // if they connected.
    SlotService service(h, Slot(c.put, c.get, "<header name='Authorization'>Bearer secret</header>"));
    auto url = h.client().UploadFileFromBytes("f", "data");
    (void)service.Request();
    EXPECT_EQ(h.stream().Written().size(), 1u) << "only the slot request goes out";
    if (c.error.empty()) {
      ASSERT_TRUE(url.has_value()) << url.error().text();
      EXPECT_EQ(*url, c.get);
      ++putsAllowed;
      continue;
    }
    ASSERT_FALSE(url.has_value());
    EXPECT_TRUE(url.error().text().starts_with(c.error)) << url.error().text();
    // Without a space at the end the expected text is complete, so a URL or other detail added to
    // the message would fail.
    if (c.error.back() != ' ') {
      EXPECT_EQ(url.error().text(), c.error);
    }
    EXPECT_EQ(url.error().code(), c.code) << url.error().text();
  }
  EXPECT_EQ(http.Connections(), 0) << "something went out in clear";
  // Several refused slots have a usable https put and a bad get. They must not connect either, so
  // the get URL has to be checked before the transfer starts.
  EXPECT_EQ(https.Connections(), putsAllowed);
  ASSERT_EQ(https.Requests().size(), static_cast<std::size_t>(putsAllowed));
  // The same header does go out with the one upload that is allowed.
  EXPECT_EQ(https.Requests()[0].Header("Authorization"), "Bearer secret");
}

// The whole PUT may take a base time plus a time for every MiB.
TEST(UploadTest, TransferDeadlineGrowsWithTheSize) {
  using std::chrono::milliseconds;
  const UploadTransferLimits defaults;
  UploadTransferLimits quick;
  quick.totalBase = milliseconds(200);
  quick.totalPerMiB = milliseconds(1000);
  struct Case {
    // A reference, so the limits above must outlive the table.
    const UploadTransferLimits& limits;
    std::uint64_t bytes;
    milliseconds deadline;
  };
  // The defaults are 60000 ms plus 64000 ms per MiB, and parts of a MiB count in proportion: 512
  // KiB gives 60000 + 32000 = 92000. With the quick limits 3.5 MiB gives 200 + 3500 = 3700. The
  // last row is 2^43 bytes, which is 2^23 MiB.
  const Case cases[] = {
      {defaults, 0, milliseconds(60000)},
      {defaults, 512 * 1024, milliseconds(92000)},
      {defaults, 1024 * 1024, milliseconds(124000)},
      {defaults, 10 * 1024 * 1024, milliseconds(700000)},
      {quick, 3 * 1024 * 1024 + 1024 * 1024 / 2, milliseconds(3700)},
      // No overflow however large the file: about 16 years at 16 KiB/s.
      {defaults, std::uint64_t{1} << 43, milliseconds(60000 + (std::int64_t{1} << 23) * 64000)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransferDeadline(c.limits, c.bytes), c.deadline) << c.bytes << " bytes";
  }
}

// Progress is told as the body goes, up to the whole of it.
TEST(UploadTest, ProgressCountsUpToTheWholeBody) {
  ClientHarness h;
  HttpServer http(201);
  const std::string body(300 * 1024, 'z');
  // The limit equals the body's size of 307200 bytes, which is still allowed.
  SetService(h.client(), static_cast<std::int64_t>(body.size()));
  SlotService service(h, Slot(http.Url() + "/p", "https://g.example.org/f"));
  std::vector<std::pair<std::int64_t, std::int64_t>> told;  // the uploading thread is this one
  auto url = h.client().UploadFileFromBytes(xmpp::Context::Background(), "f", body, UploadTransferLimits{},
                                            [&](std::int64_t sent, std::int64_t total) { told.emplace_back(sent, total); });
  ASSERT_TRUE(url.has_value()) << url.error().text();
  ASSERT_FALSE(told.empty());
  // The last report must be (307200, 307200), so a progress display ends at the full size.
  EXPECT_EQ(told.back(), std::pair(static_cast<std::int64_t>(body.size()), static_cast<std::int64_t>(body.size())));
  // Strictly growing: the same count must not be told twice.
  for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i].first, told[i - 1].first);
}

TEST(UploadTest, CopiesOnlyTheHeadersASlotMaySet) {
  ClientHarness h;
  HttpServer http(201);
  SetService(h.client(), 100);
  // The names are matched without regard to case, so the first and the last header are the same
  // one. The Expires value decodes to text with a line break in it, which would start a header of
  // its own if it were copied.
  SlotService service(
      h, Slot(http.Url() + "/p", "https://g.example.org/f",
              "<header name='authorization'>Bearer one</header>"
              "<header name='Cookie'>a=b</header>"
              "<header name='X-Custom'>1</header>"
              "<header name='Host'>evil.example.org</header>"
              "<header name='Expires'>Wed, 21 Oct 2026 07:28:00 GMT&#13;&#10;X-Injected: 1</header>"
              "<header name='AUTHORIZATION'>Bearer two</header>"));
  auto url = h.client().UploadFileFromBytes("f", "data");
  ASSERT_TRUE(url.has_value()) << url.error().text();
  auto puts = http.Requests();
  ASSERT_EQ(puts.size(), 1u);
  const auto& put = puts[0];
  // The later of two headers with the same name replaces the earlier one; they are not joined or
  // sent twice.
  EXPECT_EQ(put.Header("Authorization"), "Bearer two");
  EXPECT_EQ(put.Header("Cookie"), "a=b");
  EXPECT_EQ(put.Header("X-Custom"), std::nullopt);
  // The host comes from the put URL, whatever the slot says.
  EXPECT_EQ(put.Header("Host"), "127.0.0.1:" + http.Url().substr(http.Url().rfind(':') + 1));
  // The value with the line break is dropped whole, not cut at the break.
  EXPECT_EQ(put.Header("Expires"), std::nullopt);
  EXPECT_EQ(put.Header("X-Injected"), std::nullopt);
  std::size_t authorizations = 0;
  for (const auto& [name, value] : put.headers) authorizations += name == "Authorization";
  EXPECT_EQ(authorizations, 1u);
}

TEST(UploadTest, UnusableSlotAnswers) {
  struct Case {
    const char* name;
    std::string answer;
    std::string error;  // the error text starts with this
    std::error_code code;
    std::error_code cause = {};  // libcurl's code under it, if any
  };
  // The first two answers decode, but without both URLs they count as malformed slots; the error
  // answer's own condition is not what gets reported. A slot in another namespace already fails at
  // decoding, hence the different prefix and code. For the refused connection the upload's own
  // code is on top and libcurl's lies under it.
  const Case cases[] = {
      {"error answer", "<iq type='error' id='$ID' from='upload.example.org'><request xmlns='urn:xmpp:http:upload:0' "
                       "filename='f' size='4'/><error type='modify'><not-acceptable "
                       "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
       "upload slot is malformed", UploadErrc::BadSlot},
      {"slot without get", "<iq type='result' id='$ID' from='upload.example.org'><slot xmlns='urn:xmpp:http:upload:0'>"
                           "<put url='http://127.0.0.1:1/'/></slot></iq>",
       "upload slot is malformed", UploadErrc::BadSlot},
      {"slot in another namespace",
       "<iq type='result' id='$ID' from='upload.example.org'><slot xmlns='urn:xmpp:http:upload:1'>"
       "<put url='http://127.0.0.1:1/'/><get url='http://g/'/></slot></iq>",
       "failed to get upload slot: failed to decode upload slot response, ", xmpp::KindCode(xmpp::Errc::Decode)},
      {"nobody listening", Slot("https://127.0.0.1:1/p", "https://g.example.org/f"), "failed to upload file: ",
       UploadErrc::Transfer, CurlCode(CURLE_COULDNT_CONNECT)},
  };
  for (const auto& c : cases) {
    ClientHarness h;
    SetService(h.client(), 100);
    SlotService service(h, c.answer);
    auto url = h.client().UploadFileFromBytes("f", "data");
    ASSERT_FALSE(url.has_value()) << c.name;
    EXPECT_TRUE(url.error().text().starts_with(c.error)) << c.name << ": " << url.error().text();
    EXPECT_EQ(url.error().code(), c.code) << c.name;
    if (c.cause) {
      EXPECT_TRUE(url.error().Is(c.cause)) << c.name << ": " << url.error().text();
    }
  }
}

TEST(UploadTest, SlotRequestThatCannotBeSent) {
  LoginInfo login;
  // Built without a session. The service and its limit are set, so the upload passes those checks
  // and fails at sending the request.
  XmppClient client(login);
  SetService(client, 100);
  auto url = client.UploadFileFromBytes("f", "data");
  ASSERT_FALSE(url.has_value());
  // The whole text is the wrapping prefix followed by the text of its cause, which is checked on
  // its own below.
  EXPECT_EQ(url.error().text(), "failed to get upload slot: failed to send iq requesting upload slot, not connected");
  ASSERT_NE(url.error().cause(), nullptr);
  EXPECT_EQ(url.error().cause()->text(), "failed to send iq requesting upload slot, not connected");
}

// While the caller waits for its slot, the session goes on serving.
TEST(UploadTest, InboundMessagesArriveWhileWaitingForTheSlot) {
  ClientHarness h;
  HttpServer http(201);
  SetService(h.client(), 100);
  // Written out by hand because the shared slot service answers at once, while here a message has
  // to come in between.
  std::thread service([&] {
    auto written = h.stream().WaitForWritten(1);
    ASSERT_EQ(written.size(), 1u);
    h.stream().Inject("<message type='chat' from='a@example.org/r'><body>meanwhile</body></message>");
    // The slot is still unanswered at this point, so the upload is waiting. A session that was
    // blocked by it could not deliver the message.
    ASSERT_EQ(h.WaitForEvents(1).size(), 1u) << "the message waited for the slot";
    std::string id(test::ParseStanza(written[0]).Root().Attr("id").value_or(""));
    std::string answer = Slot(http.Url() + "/p", "https://g.example.org/f");
    answer.replace(answer.find("$ID"), 3, id);
    h.stream().Inject(answer);
  });
  auto url = h.client().UploadFileFromBytes("f", "data");
  // Joined before the assertion below, which may leave the test while the thread still uses the
  // harness and the server.
  service.join();
  ASSERT_TRUE(url.has_value()) << url.error().text();
  h.stream().Inject("<message type='chat' from='a@example.org/r'><body>after</body></message>");
  // Two events in total, counting the one from before: the session is still serving after the
  // upload.
  EXPECT_EQ(h.WaitForEvents(2).size(), 2u);
}

TEST(UploadWireTest, DecodesTheSlotAndItsHeader) {
  auto iq = test::ParseStanza(
      "<iq type='result' id='i1' from='upload.example.org' to='me@example.org/r'><slot "
      "xmlns='urn:xmpp:http:upload:0'><put url='https://p/'><header name='Cookie'>c=&amp;1</header>"
      "<header name='Expires'>never</header><other/></put><get url='https://g/'/></slot></iq>");
  auto answer = DecodeUploadSlotResponse(iq.Root());
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(answer->ID, "i1");
  EXPECT_EQ(answer->Type, "result");
  EXPECT_EQ(answer->Slot.Put.URL, "https://p/");
  // The unknown element among the headers is skipped, and the two real ones keep their order.
  ASSERT_EQ(answer->Slot.Put.Headers.size(), 2u);
  EXPECT_EQ(answer->Slot.Put.Headers[0].Name, "Cookie");
  EXPECT_EQ(answer->Slot.Put.Headers[0].Value, "c=&1");
  EXPECT_EQ(answer->Slot.Get.URL, "https://g/");
  // A reply swaps the two addresses and keeps the id, so it goes back to whoever sent the stanza.
  EXPECT_EQ(test::Xml(answer->Result(nullptr)), R"(<iq id="i1" to="upload.example.org" from="me@example.org/r" type="result"/>)");
  EXPECT_EQ(test::Xml(answer->Error({"cancel", "item-not-found", ""})),
            R"(<iq id="i1" to="upload.example.org" from="me@example.org/r" type="error"><error type="cancel">)"
            R"(<item-not-found xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error></iq>)");

  // The content type is given here and is written last. The client's own slot requests, as checked
  // above, end after the size.
  UploadRequestDetails request{{}, "a b.png", 12, "image/png"};
  EXPECT_EQ(test::Xml(Encode(request)),
            R"(<request xmlns="urn:xmpp:http:upload:0" filename="a b.png" size="12" content-type="image/png"/>)");
}

TEST(UploadTest, ErrorCodesNameTheirKind) {
  struct Case {
    UploadErrc code;
    xmpp::Errc kind;
    std::string_view message;
  };
  // Of these, a file that is too large counts as a Limit and a stalled transfer as a Timeout; the
  // others fall under Other.
  const Case cases[] = {
      {UploadErrc::NoService, xmpp::Errc::Other, "no upload service"},
      {UploadErrc::TooLarge, xmpp::Errc::Limit, "file too large for the upload service"},
      {UploadErrc::Input, xmpp::Errc::Other, "nothing to upload"},
      {UploadErrc::BadSlot, xmpp::Errc::Other, "malformed upload slot"},
      {UploadErrc::BadRequest, xmpp::Errc::Other, "unusable upload URL"},
      {UploadErrc::Transfer, xmpp::Errc::Other, "upload transfer failed"},
      {UploadErrc::Stalled, xmpp::Errc::Timeout, "upload transfer stalled"},
      {UploadErrc::Status, xmpp::Errc::Other, "upload refused by the server"},
  };
  for (const auto& c : cases) {
    const std::error_code code = c.code;
    SCOPED_TRACE(c.message);
    EXPECT_EQ(code.category().name(), std::string_view("sdk.upload"));
    EXPECT_EQ(code.message(), c.message);
    // Compares codes of different enums: an upload code also equals its broader kind, so a caller
    // can ask for a timeout without knowing the upload codes.
    EXPECT_EQ(code, c.kind);
    // Shows that the comparison does tell kinds apart and does not simply match any of them.
    EXPECT_NE(code, xmpp::Errc::Closed);
  }
  // The causes under a failed PUT carry libcurl's and HTTP's own words.
  EXPECT_EQ(CurlCode(CURLE_COULDNT_CONNECT).message(), curl_easy_strerror(CURLE_COULDNT_CONNECT));
  EXPECT_EQ(CurlCode(CURLE_COULDNT_CONNECT).category().name(), std::string_view("curl"));
  EXPECT_EQ(HttpStatusCode(503).message(), "HTTP status 503");
  // The same number in two categories makes two different codes, so an HTTP status cannot be
  // mistaken for a libcurl result.
  EXPECT_NE(HttpStatusCode(503), CurlCode(503));
}

}  // namespace
}  // namespace sdk
