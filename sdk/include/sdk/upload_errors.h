#pragma once
// The error codes of an upload, as a std::error_code category ("sdk.upload")
// whose codes compare equal to their kind (xmpp::Errc). What lies under a
// failed PUT stays the cause: libcurl's code ("curl" category, the value a
// CURLcode) or the server's HTTP status ("http" category, the value the
// status code).
#include <system_error>

#include "xmpp/error_codes.h"

namespace sdk {

enum class UploadErrc {
  NoService = 1,  // Other: no upload service discovered yet
  TooLarge,       // Limit: the file is over the service's maximum
  Input,          // Other: an empty file name or content
  BadSlot,        // Other: the slot names no download URL
  BadRequest,     // Other: the slot's PUT URL cannot be used
  Transfer,       // Other: the PUT failed (cause: libcurl's code)
  Stalled,        // Timeout: the PUT moved too slowly (cause: libcurl's code)
  Status,         // Other: the server refused the PUT (cause: its HTTP status)
  NotHttps,       // Other: a slot URL is not https, so nothing is sent
  Deadline,       // Timeout: the PUT took longer than its size allows
};

const std::error_category& UploadCategory();      // "sdk.upload"
const std::error_category& CurlCategory();        // "curl"
const std::error_category& HttpStatusCategory();  // "http"

std::error_code make_error_code(UploadErrc e);
// libcurl's code (a CURLcode) and an HTTP status as codes of their own.
std::error_code CurlCode(int curlCode);
std::error_code HttpStatusCode(long status);

}  // namespace sdk

template <>
struct std::is_error_code_enum<sdk::UploadErrc> : std::true_type {};
