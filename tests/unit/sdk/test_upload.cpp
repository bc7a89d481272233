// Uploading: the slot request over the session, its answer, and the PUT to
// a local HTTP server.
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

// The same address is spelled out in SlotRequestFilename's kMiddle and in the from attribute that
// Slot writes, so a new value has to go into all three places.
constexpr const char* kService = "upload.example.org";

// Puts a component straight into the client, so a test needs no service discovery. An empty `jid`
// leaves the component's address at its default, which gives a service that is present but cannot
// be addressed.
void SetService(XmppClient& client, std::int64_t maxSize, std::string_view jid = kService) {
  auto component = std::make_shared<HttpUploadComponent>();
  if (!jid.empty()) component->Jid = xmpp::Jid::Parse(jid).value();
  component->MaxFileSize = maxSize;
  client.HttpUploadComponent.store(component);
}

// A version 4 UUID in lowercase text form, the shape of the request ids.
bool IsUuidV4(std::string_view s) {
  // The length is settled first, which keeps the fixed positions 14 and 19 read below inside the
  // string.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Comparing the two booleans catches both mistakes at once: a missing hyphen at 8, 13, 18 or
    // 23, and a hyphen at any other position.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Position 14 holds the version digit. Position 19 holds the variant, whose top two bits are
  // fixed at 10, which leaves the digits 8, 9, a and b.
  return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

// The filename of a slot request for 4 bytes written exactly as the client
// writes it; nothing when it is shaped otherwise.
std::optional<std::string> SlotRequestFilename(std::string_view request) {
  // The request is matched as raw text, not parsed, so attribute order, double quotes and spacing
  // are part of what the tests pin down. The size is fixed in kTail, so callers have to upload
  // exactly four bytes.
  constexpr std::string_view kHead = "<iq id=\"";
  constexpr std::size_t kIdLength = 36;
  constexpr std::string_view kMiddle =
      "\" to=\"upload.example.org\" type=\"get\"><request xmlns=\"urn:xmpp:http:upload:0\" filename=\"";
  constexpr std::string_view kTail = "\" size=\"4\"/></iq>";
  // kHead has 8 characters, so a request under 44 cannot hold the id and is turned away before
  // anything is cut from it.
  if (!request.starts_with(kHead) || request.size() < kHead.size() + kIdLength) return std::nullopt;
  if (!IsUuidV4(request.substr(kHead.size(), kIdLength))) return std::nullopt;
  request.remove_prefix(kHead.size() + kIdLength);
  // kMiddle ends with a quote and kTail begins with one, so a text sharing a single quote between
  // them could match both ends. The length check rules that out and keeps the subtraction below
  // from wrapping round.
  if (request.size() < kMiddle.size() + kTail.size() || !request.starts_with(kMiddle) || !request.ends_with(kTail)) {
    return std::nullopt;
  }
  const auto name = request.substr(kMiddle.size(), request.size() - kMiddle.size() - kTail.size());
  // A quote inside the cut-out text means another attribute sits between filename and size. For
  // example, `a" b="c` would otherwise pass as a name.
  if (name.find('"') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

// Plays the upload service: answers the first slot request with `answer`,
// where "$ID" stands for the request's id. Keeps the request it saw.
class SlotService {
 public:
  // The upload call blocks until its slot arrives, so the answer has to come from another thread.
  // Construct this before starting the upload, and declare it after the harness: the thread uses
  // the harness by reference until it is joined.
  SlotService(ClientHarness& h, std::string answer) : h_(h) {
    thread_ = std::thread([this, answer = std::move(answer)]() mutable {
      auto written = h_.stream().WaitForWritten(1);
      // With nothing written there is no id to answer. request_ then stays empty, and
      // SlotRequestFilename yields nothing for it.
      if (written.empty()) return;
      request_ = written[0];
      auto iq = test::ParseStanza(request_);
      std::string id(iq.Root().Attr("id").value_or(""));
      // Replaces each occurrence and relies on the id not containing "$ID" itself, or the loop
      // would keep finding it. A request without an id has the placeholder replaced by nothing.
      for (std::size_t at; (at = answer.find("$ID")) != std::string::npos;) answer.replace(at, 3, id);
      h_.stream().Inject(answer);
    });
  }
  // Destroying a joinable std::thread ends the process, so the join is needed here too, for tests
  // that never call Request() or that return early from a failed ASSERT.
  ~SlotService() {
    if (thread_.joinable()) thread_.join();
  }
  // The slot request as written; valid once the upload returned.
  std::string Request() {
    // Joining first makes the thread's write to request_ complete and visible here. The joinable
    // test lets the destructor, or a second call, follow without joining twice.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  ClientHarness& h_;
  std::string request_;
  std::thread thread_;
};

// The arguments are pasted into the XML as they are, so callers write `&` in a URL as `&amp;` and
// pass `headers` as finished elements. The $ID is filled in later by whoever sends the answer.
std::string Slot(const std::string& put, const std::string& get, const std::string& headers = "") {
  return "<iq type='result' id='$ID' from='upload.example.org' to='me@example.org/zell'>"
         "<slot xmlns='urn:xmpp:http:upload:0'><put url='" + put + "'>" + headers + "</put><get url='" + get +
         "'/></slot></iq>";
}

// No SlotService runs here, because each of these uploads has to fail on its own checks before a
// request is written.
TEST(UploadTest, RefusesBeforeAskingForASlot) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> maxSize;  // no service when absent
    std::string jid;
    std::string filename, content;
    std::string error;
    UploadErrc code;
  };
  // Five bytes against a limit of 4 fail here, while the next test sends four bytes against the
  // same limit and succeeds, so together they fix the boundary as inclusive. A limit of 0 is taken
  // literally, not as "unlimited": 3 bytes are already too many. A component without an address
  // gives the same error as no component.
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
  // Success is tied to particular statuses, not to the whole 2xx range: 201 and 200 pass, 204 is
  // an error. The requested name is the last path component, also for a file URI that ends in a
  // slash.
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
    // The `&amp;` is XML escaping. Parsing the slot turns it into `&`, so the server has to see
    // the target `/put/cat.png?x=1&y=2`.
    SlotService service(h, Slot(http.Url() + "/put/cat.png?x=1&amp;y=2", "https://files.example.org/get/cat.png"));
    // The hex escape stops at P, which is no hex digit, so the content is four bytes: exactly the
    // limit set above and the size that kTail expects.
    auto url = h.client().UploadFileFromBytes(c.filename, "\x89PNG");

    // Request() joins the service thread, so it is called only after the upload has returned.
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
      // Has to be an ASSERT, since the next lines dereference the cause.
      ASSERT_NE(url.error().cause(), nullptr) << c.name;
      // The string_view on one side makes this compare the characters instead of two pointers.
      EXPECT_EQ(url.error().cause()->code().category().name(), std::string_view("http")) << c.name;
      EXPECT_EQ(url.error().cause()->code().value(), c.status) << c.name;
      EXPECT_EQ(url.error().cause()->text(), "HTTP status " + std::to_string(c.status)) << c.name;
    }
    // Exactly one PUT is expected for the failing statuses as well, so a refused upload is not
    // retried.
    auto puts = http.Requests();
    ASSERT_EQ(puts.size(), 1u) << c.name;
    EXPECT_EQ(puts[0].method, "PUT") << c.name;
    EXPECT_EQ(puts[0].target, "/put/cat.png?x=1&y=2") << c.name;
    EXPECT_EQ(puts[0].body, "\x89PNG") << c.name;
    EXPECT_EQ(puts[0].Header("Content-Length"), "4") << c.name;
    EXPECT_EQ(puts[0].Header("Content-Type"), std::nullopt) << c.name;
  }
}

// A PUT that the server never answers ends: by the low-speed limit, or at
// once when the caller cancels it.
TEST(UploadTest, StalledPutEndsByItsLimitOrWhenCancelled) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    UploadTransferLimits limits;
    std::chrono::milliseconds cancelAfter;  // 0: never
    xmpp::Errc code;
    std::string text;  // the start of the error text
    std::error_code cause;  // libcurl's code under it, if any
  };
  UploadTransferLimits quick;
  // One second lets the first case end by the limit well inside the five seconds allowed below.
  // The cancelled case keeps the default limits, so its different error code shows that the cancel
  // ended it.
  quick.lowSpeedTime = 1s;
  const Case cases[] = {
      {"no answer: under the minimum rate", quick, 0ms, xmpp::Errc::Timeout,
       "failed to upload file: the transfer stalled: ", CurlCode(CURLE_OPERATION_TIMEDOUT)},
      {"cancelled while waiting", UploadTransferLimits{}, 100ms, xmpp::Errc::Cancelled,
       "failed to upload file: context canceled", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHarness h;
    // Status 0 stands for a server that takes the request and gives no answer. The PUT is still
    // recorded, which the last check of the loop needs.
    HttpServer http(0);
    SetService(h.client(), 4);
    SlotService service(h, Slot(http.Url() + "/put/cat.png", "https://files.example.org/get/cat.png"));
    auto [ctx, cancel] = xmpp::Context::WithCancel(xmpp::Context::Background());
    std::thread canceller;
    if (c.cancelAfter > 0ms) {
      // `cancel` is captured by reference, so the thread has to be joined before this iteration's
      // scope ends. `after` is a copy.
      canceller = std::thread([&cancel, after = c.cancelAfter] {
        std::this_thread::sleep_for(after);
        cancel();
      });
    }
    const auto started = std::chrono::steady_clock::now();
    auto url = h.client().UploadFileFromBytes(ctx, "cat.png", "\x89PNG", c.limits);
    const auto took = std::chrono::steady_clock::now() - started;
    // The join comes before the first ASSERT: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable would end the whole process.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(url.has_value());
    EXPECT_TRUE(url.error().Is(c.code)) << url.error().text();
    // A default error_code has the value 0 and converts to false, so the cancelled case skips this
    // check.
    if (c.cause) {
      EXPECT_TRUE(url.error().Is(c.cause)) << url.error().text();
    }
    EXPECT_TRUE(url.error().text().starts_with(c.text)) << url.error().text();
    EXPECT_LT(took, 5s);
    EXPECT_EQ(http.Requests().size(), 1u) << "the body went out whole";
  }
}

TEST(UploadTest, CopiesOnlyTheHeadersASlotMaySet) {
  ClientHarness h;
  HttpServer http(201);
  SetService(h.client(), 100);
  // The character references decode to a carriage return and line feed, so the Expires value holds
  // a line break. That header has to vanish as a whole, not be cut at the break. X-Custom and Host
  // are plain values and are dropped because of their names. Authorization comes twice in
  // different case, to test both name matching and duplicates.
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
  // The two spellings count as one header, and the later value replaces the earlier one.
  EXPECT_EQ(put.Header("Authorization"), "Bearer two");
  EXPECT_EQ(put.Header("Cookie"), "a=b");
  EXPECT_EQ(put.Header("X-Custom"), std::nullopt);
  EXPECT_EQ(put.Header("Host"), "127.0.0.1:" + http.Url().substr(http.Url().rfind(':') + 1));
  EXPECT_EQ(put.Header("Expires"), std::nullopt);
  EXPECT_EQ(put.Header("X-Injected"), std::nullopt);
  // Header() yields a single value and would not reveal a duplicate, so the raw list is counted.
  // The comparison is case-sensitive, which also fixes the spelling that is sent.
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
  // The rows follow the upload's stages. The first three fail on the answer itself: an error reply
  // and a missing get count as a bad slot, a foreign namespace as a decode failure. Next comes a
  // URL that cannot be parsed, and the last two fail inside libcurl, whose code is kept as the
  // cause.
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
      {"put URL that does not parse", Slot("::not a url", "http://g.example.org/f"),
       "failed to create upload request: ", UploadErrc::BadRequest},
      {"put URL of another scheme", Slot("file:///etc/passwd", "http://g.example.org/f"), "failed to upload file: ",
       UploadErrc::Transfer, CurlCode(CURLE_UNSUPPORTED_PROTOCOL)},
      {"nobody listening", Slot("http://127.0.0.1:1/p", "http://g.example.org/f"), "failed to upload file: ",
       UploadErrc::Transfer, CurlCode(CURLE_COULDNT_CONNECT)},
  };
  for (const auto& c : cases) {
    ClientHarness h;
    SetService(h.client(), 100);
    SlotService service(h, c.answer);
    auto url = h.client().UploadFileFromBytes("f", "data");
    ASSERT_FALSE(url.has_value()) << c.name;
    EXPECT_TRUE(url.error().text().starts_with(c.error)) << c.name << ": " << url.error().text();
    // code() is the outermost code alone, while Is() below also finds a code further down the
    // chain of causes. That is how a Transfer error can also match a libcurl code.
    EXPECT_EQ(url.error().code(), c.code) << c.name;
    if (c.cause) {
      EXPECT_TRUE(url.error().Is(c.cause)) << c.name << ": " << url.error().text();
    }
  }
}

// The client is built without a harness, so it has no connection. Service and limit are still set,
// because otherwise the upload would stop at its local checks and never reach the send.
TEST(UploadTest, SlotRequestThatCannotBeSent) {
  LoginInfo login;
  XmppClient client(login);
  SetService(client, 100);
  auto url = client.UploadFileFromBytes("f", "data");
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().text(), "failed to get upload slot: failed to send iq requesting upload slot, not connected");
  ASSERT_NE(url.error().cause(), nullptr);
  EXPECT_EQ(url.error().cause()->text(), "failed to send iq requesting upload slot, not connected");
}

// While the caller waits for its slot, the session goes on serving.
TEST(UploadTest, InboundMessagesArriveWhileWaitingForTheSlot) {
  ClientHarness h;
  HttpServer http(201);
  SetService(h.client(), 100);
  // SlotService answers at once, so it does not fit here. This thread holds the slot back until
  // the chat message has come out as an event, which can happen only if the waiting upload does
  // not block inbound stanzas.
  std::thread service([&] {
    auto written = h.stream().WaitForWritten(1);
    ASSERT_EQ(written.size(), 1u);
    h.stream().Inject("<message type='chat' from='a@example.org/r'><body>meanwhile</body></message>");
    ASSERT_EQ(h.WaitForEvents(1).size(), 1u) << "the message waited for the slot";
    std::string id(test::ParseStanza(written[0]).Root().Attr("id").value_or(""));
    std::string answer = Slot(http.Url() + "/p", "http://g.example.org/f");
    // One replacement is enough, since Slot writes the placeholder once.
    answer.replace(answer.find("$ID"), 3, id);
    h.stream().Inject(answer);
  });
  auto url = h.client().UploadFileFromBytes("f", "data");
  service.join();
  ASSERT_TRUE(url.has_value()) << url.error().text();
  h.stream().Inject("<message type='chat' from='a@example.org/r'><body>after</body></message>");
  // The count covers the events since the start, so 2 means the earlier message plus this one.
  EXPECT_EQ(h.WaitForEvents(2).size(), 2u);
}

// The unknown `other` element inside put is skipped without failing the decode, which leaves two
// headers. The `&amp;` in the cookie arrives as a plain `&`.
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
  ASSERT_EQ(answer->Slot.Put.Headers.size(), 2u);
  EXPECT_EQ(answer->Slot.Put.Headers[0].Name, "Cookie");
  EXPECT_EQ(answer->Slot.Put.Headers[0].Value, "c=&1");
  EXPECT_EQ(answer->Slot.Get.URL, "https://g/");
  // Replies keep the id and swap the addresses: the answer came from upload.example.org, so the
  // reply goes to it.
  EXPECT_EQ(test::Xml(answer->Result(nullptr)), R"(<iq id="i1" to="upload.example.org" from="me@example.org/r" type="result"/>)");
  EXPECT_EQ(test::Xml(answer->Error({"cancel", "item-not-found", ""})),
            R"(<iq id="i1" to="upload.example.org" from="me@example.org/r" type="error"><error type="cancel">)"
            R"(<item-not-found xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error></iq>)");

  // The uploads above send no content type, as kTail closes right after the size, so that
  // attribute is covered here.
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
  // Only TooLarge and Stalled map to a kind of their own, Limit and Timeout. The rest fall under
  // Other.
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
    // The code stays in the sdk.upload category and still equals its xmpp::Errc kind, so a caller
    // can test for a timeout without knowing the upload codes.
    EXPECT_EQ(code, c.kind);
    EXPECT_NE(code, xmpp::Errc::Closed);
  }
  // The causes under a failed PUT carry libcurl's and HTTP's own words.
  EXPECT_EQ(CurlCode(CURLE_COULDNT_CONNECT).message(), curl_easy_strerror(CURLE_COULDNT_CONNECT));
  EXPECT_EQ(CurlCode(CURLE_COULDNT_CONNECT).category().name(), std::string_view("curl"));
  EXPECT_EQ(HttpStatusCode(503).message(), "HTTP status 503");
  // Both hold the number 503. They differ because error_code equality compares the category as
  // well as the value.
  EXPECT_NE(HttpStatusCode(503), CurlCode(503));
}

}  // namespace
}  // namespace sdk
