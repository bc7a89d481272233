#pragma once
// The HTTP PUT of an upload.
#include <string>
#include <string_view>
#include <vector>

#include "sdk/upload.h"
#include "sdk/upload_errors.h"
#include "xmpp/context.h"
#include "xmpp/error.h"

namespace sdk::detail {

// The slot headers that go on the request: only those a slot may set
// (Authorization, Cookie, Expires), in canonical form, a later one replacing
// an earlier one of the same name, and none whose value holds a line break.
std::vector<Header> RequestHeaders(const std::vector<Header>& slotHeaders);

// Ok when `url` is an https URL that parses; otherwise UploadErrc::NotHttps
// (another scheme, or none) or UploadErrc::BadRequest (it does not parse),
// with a text that names the URL as `which` ("put", "get").
xmpp::Result<void> CheckHttpsUrl(const std::string& url, std::string_view which);

// PUTs `body` to `url` with `headers` and returns the status code. The
// response body is not read. UploadErrc::BadRequest when the URL is
// unusable; a failed exchange is UploadErrc::Transfer (or Stalled) with
// libcurl's code as the cause; one that outlasts TransferDeadline is
// UploadErrc::Deadline. Only https is spoken. Ends early, with the context's
// error, when `ctx` ends (within about a second: libcurl's progress calls).
// `progress`, when set, hears how much of the body has gone.
xmpp::Result<long> HttpPut(const xmpp::Context& ctx, const std::string& url, const std::vector<Header>& headers,
                           std::string_view body, const UploadTransferLimits& limits,
                           const UploadProgress& progress = {});

}  // namespace sdk::detail
