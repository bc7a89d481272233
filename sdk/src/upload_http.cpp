// The HTTP PUT of an upload through libcurl.
#include "upload_http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace sdk::detail {
namespace {

// Only these may come from a slot (XEP-0363 section 5); anything else a
// server puts in the slot is not sent.
constexpr std::array<std::string_view, 3> kAllowedHeaders = {"Authorization", "Cookie", "Expires"};

std::string Canonical(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z' && upper) c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z' && !upper) c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

// A line break would end the header line and start one of the server's
// choosing; a NUL would cut the value short.
bool SafeValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos; }

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The request body, read by libcurl in pieces.
struct BodySource {
  std::string_view data;
  std::size_t pos = 0;
};

std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* src = static_cast<BodySource*>(user);
  const std::size_t n = std::min(size * count, src->data.size() - src->pos);
  std::memcpy(buffer, src->data.data() + src->pos, n);
  src->pos += n;
  return n;
}

int SeekBody(void* user, curl_off_t offset, int origin) {
  auto* src = static_cast<BodySource*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > src->data.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  src->pos = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// The response body is not wanted: stop at its first byte. The status line
// and headers have been read by then.
std::size_t StopAtBody(char*, std::size_t, std::size_t, void* user) {
  *static_cast<bool*>(user) = true;
  return 0;
}

// What the progress calls look at: the caller's context, the whole PUT's
// deadline, and who wants to hear how far the body has come.
struct Watch {
  const xmpp::Context& ctx;
  xmpp::Clock::time_point deadline;
  const UploadProgress& progress;
  curl_off_t lastSent = -1;
  bool pastDeadline = false;
};

// Asked by libcurl now and then, also while nothing moves: a non-zero
// answer aborts the transfer.
int WatchTransfer(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
  auto* watch = static_cast<Watch*>(user);
  if (watch->ctx.Done()) return 1;
  if (xmpp::Clock::now() >= watch->deadline) {
    watch->pastDeadline = true;
    return 1;
  }
  if (watch->progress && uploaded != watch->lastSent) {
    watch->lastSent = uploaded;
    watch->progress(uploaded, uploadTotal);
  }
  return 0;
}

// "250 ms", "64 s": a limit as people read it, rounded up to the second
// from one second on.
std::string Readable(std::chrono::milliseconds limit) {
  if (limit < std::chrono::seconds(1)) return std::to_string(limit.count()) + " ms";
  return std::to_string((limit.count() + 999) / 1000) + " s";
}

// The scheme a URL starts with, lower case (RFC 3986: a letter, then
// letters, digits, "+", "-" or ".", then ":"); nothing when it has none.
std::optional<std::string> SchemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == 0 || colon == url.npos) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

// The same trust as the XMPP stream's: OpenSSL's default store, which
// honours SSL_CERT_FILE and SSL_CERT_DIR, added to libcurl's own bundle.
CURLcode AddDefaultTrust(CURL*, void* sslCtx, void*) {
  return SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(sslCtx)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

void InitCurlOnce() {
  // Thread-safe one-time initialisation; a failure shows in curl_easy_init.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

std::unexpected<xmpp::Error> NotFormed(std::string text) { return xmpp::Fail(UploadErrc::BadRequest, std::move(text)); }

}  // namespace

xmpp::Result<void> CheckHttpsUrl(const std::string& url, std::string_view which) {
  // The file and the slot's Authorization header must not travel in clear,
  // and a link of another kind (javascript:, file:) is no download address.
  // A server on a private or loopback address is fine over https.
  const auto scheme = SchemeOf(url);
  if (scheme != "https") {
    std::string text = "the " + std::string(which) + " URL must be https";
    // Only a short scheme is named: its characters are safe to show.
    if (scheme && scheme->size() <= 32) text += ", not " + *scheme;
    return xmpp::Fail(UploadErrc::NotHttps, std::move(text));
  }
  if (url.find('\0') != url.npos) return NotFormed("the " + std::string(which) + " URL holds a NUL byte");
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return NotFormed("out of memory");
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return NotFormed("invalid " + std::string(which) + " URL: " + curl_url_strerror(rc));
  }
  return {};
}

std::vector<Header> RequestHeaders(const std::vector<Header>& slotHeaders) {
  std::vector<Header> out;
  for (const auto& header : slotHeaders) {
    std::string name = Canonical(header.Name);
    if (std::find(kAllowedHeaders.begin(), kAllowedHeaders.end(), name) == kAllowedHeaders.end()) continue;
    if (!SafeValue(header.Value)) continue;
    auto same = std::find_if(out.begin(), out.end(), [&](const Header& h) { return h.Name == name; });
    if (same != out.end()) {
      same->Value = header.Value;
    } else {
      out.push_back(Header{std::move(name), header.Value});
    }
  }
  return out;
}

xmpp::Result<long> HttpPut(const xmpp::Context& ctx, const std::string& url, const std::vector<Header>& headers,
                           std::string_view body, const UploadTransferLimits& limits,
                           const UploadProgress& progress) {
  InitCurlOnce();
  if (auto https = CheckHttpsUrl(url, "put"); !https) return xmpp::Fail(https.error());
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return NotFormed("out of memory");
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return NotFormed(std::string("invalid URL: ") + curl_url_strerror(rc));
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return NotFormed("cannot make an HTTP request handle");

  std::unique_ptr<curl_slist, ListDeleter> list;
  auto add = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    (void)list.release();
    list.reset(next);
    return true;
  };
  // The body goes at once, without waiting for a "100 Continue".
  bool listed = add("Expect:");
  for (const auto& header : headers) listed = listed && add(header.Name + ": " + header.Value);
  if (!listed) return NotFormed("out of memory");

  BodySource source{body};
  bool bodyStarted = false;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadBody);
  curl_easy_setopt(h, CURLOPT_READDATA, &source);
  curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &SeekBody);
  curl_easy_setopt(h, CURLOPT_SEEKDATA, &source);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &StopAtBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &bodyStarted);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AddDefaultTrust);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  const auto deadline = TransferDeadline(limits, body.size());
  Watch watch{ctx, xmpp::Clock::now() + deadline, progress};
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &WatchTransfer);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  // libcurl's own clock as well, for the moment itself: the progress calls
  // may come a second apart while nothing moves.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));

  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OPERATION_TIMEDOUT && xmpp::Clock::now() >= watch.deadline) watch.pastDeadline = true;
  if ((rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT) && watch.pastDeadline) {
    return xmpp::Fail(UploadErrc::Deadline, "the upload took longer than its limit of " + Readable(deadline) + " for " +
                                                std::to_string(body.size()) + " bytes");
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    return xmpp::Fail(ctx.Err().value_or(xmpp::Error(xmpp::Errc::Cancelled, "context canceled")));
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    std::string text = "the transfer stalled: ";
    text += detail[0] != '\0' ? detail : curl_easy_strerror(rc);
    return xmpp::Fail(xmpp::Error(UploadErrc::Stalled, std::move(text), CurlCode(rc)));
  }
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && bodyStarted)) {
    std::string text = curl_easy_strerror(rc);
    if (detail[0] != '\0') text.append(": ").append(detail);
    return xmpp::Fail(xmpp::Error(UploadErrc::Transfer, std::move(text), CurlCode(rc)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace sdk::detail
