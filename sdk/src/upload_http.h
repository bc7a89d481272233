#pragma once
// The HTTP PUT of an upload.
#include <string>
#include <string_view>
#include <vector>

#include "sdk/upload.h"
#include "xmpp/error.h"

namespace sdk::detail {

struct PutFailure {
  bool requestNotFormed = false;  // the URL is unusable; otherwise the exchange failed
  xmpp::Error error;
};

// The slot headers that go on the request: only those a slot may set
// (Authorization, Cookie, Expires), in canonical form, a later one replacing
// an earlier one of the same name, and none whose value holds a line break.
std::vector<Header> RequestHeaders(const std::vector<Header>& slotHeaders);

// PUTs `body` to `url` with `headers` and returns the status code. The
// response body is not read.
std::expected<long, PutFailure> HttpPut(const std::string& url, const std::vector<Header>& headers,
                                        std::string_view body);

}  // namespace sdk::detail
