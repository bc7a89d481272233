#pragma once
// Standard base64 for the SASL answers a fuzz target scripts.
#include <string>
#include <string_view>

namespace fuzz {

std::string Base64(std::string_view bytes);

}  // namespace fuzz
