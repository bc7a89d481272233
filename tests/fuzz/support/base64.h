#pragma once
// Standard base64 for the SASL answers a fuzz target scripts, and for
// reading the client's.
#include <string>
#include <string_view>

namespace fuzz {

std::string Base64(std::string_view bytes);
// Leniently: characters outside the alphabet (padding too) are passed over.
std::string FromBase64(std::string_view text);

}  // namespace fuzz
