#pragma once
// SASLprep (RFC 4013) of a password, as SCRAM servers apply it before
// hashing. Unassigned code points are allowed (query strings, RFC 3454).
#include <string>
#include <string_view>

#include "xmpp/error.h"

namespace xmpp::sasl {

// The prepared UTF-8 text, or Errc::Sasl naming the rule broken (never the
// text itself).
Result<std::string> SaslPrep(std::string_view utf8);

}  // namespace xmpp::sasl
