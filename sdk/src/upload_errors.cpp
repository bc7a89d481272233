// The categories of upload errors: stateless objects made once (function-
// local statics) and never changed.
#include "sdk/upload_errors.h"

#include <curl/curl.h>

#include <string>

namespace sdk {
namespace {

using xmpp::Errc;

// Turns three kinds of number into std::error_code values: UploadErrc, libcurl results and HTTP
// statuses. The functions at the end pair a number with the single instance of its category, which
// later supplies the text for it. Only the upload category also maps its values to the general
// Errc conditions; the other two keep the standard default, a condition in their own category.
class UploadCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "sdk.upload"; }
  std::string message(int value) const override {
    switch (static_cast<UploadErrc>(value)) {
      case UploadErrc::NoService: return "no upload service";
      case UploadErrc::TooLarge: return "file too large for the upload service";
      case UploadErrc::Input: return "nothing to upload";
      case UploadErrc::BadSlot: return "malformed upload slot";
      case UploadErrc::BadRequest: return "unusable upload URL";
      case UploadErrc::Transfer: return "upload transfer failed";
      case UploadErrc::Stalled: return "upload transfer stalled";
      case UploadErrc::Status: return "upload refused by the server";
      case UploadErrc::NotHttps: return "upload URL is not https";
      case UploadErrc::Deadline: return "upload took too long";
    }
    // Reached only by a number that matches no enumerator. With no default label, compilers can
    // warn when a new one is left out.
    return "unknown upload error";
  }
  // Lets callers test for a general cause: Stalled and Deadline both become Errc::Timeout,
  // TooLarge becomes Errc::Limit.
  std::error_condition default_error_condition(int value) const noexcept override {
    switch (static_cast<UploadErrc>(value)) {
      case UploadErrc::TooLarge: return Errc::Limit;
      case UploadErrc::Stalled:
      case UploadErrc::Deadline: return Errc::Timeout;
      case UploadErrc::NoService:
      case UploadErrc::Input:
      case UploadErrc::BadSlot:
      case UploadErrc::BadRequest:
      case UploadErrc::Transfer:
      case UploadErrc::Status:
      case UploadErrc::NotHttps: break;
    }
    return Errc::Other;
  }
};

class CurlCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "curl"; }
  std::string message(int value) const override { return curl_easy_strerror(static_cast<CURLcode>(value)); }
};

class HttpStatusCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "http"; }
  std::string message(int value) const override { return "HTTP status " + std::to_string(value); }
};

}  // namespace

// Error codes compare categories by address, so every caller must get this same object, by
// reference.
const std::error_category& UploadCategory() {
  static const UploadCategoryImpl category;
  return category;
}
const std::error_category& CurlCategory() {
  static const CurlCategoryImpl category;
  return category;
}
const std::error_category& HttpStatusCategory() {
  static const HttpStatusCategoryImpl category;
  return category;
}

// std::error_code finds this by argument-dependent lookup, so its name and namespace must stay.
std::error_code make_error_code(UploadErrc e) { return {static_cast<int>(e), UploadCategory()}; }
std::error_code CurlCode(int curlCode) { return {curlCode, CurlCategory()}; }
// A status of 403 reads "HTTP status 403".
std::error_code HttpStatusCode(long status) { return {static_cast<int>(status), HttpStatusCategory()}; }

}  // namespace sdk
