#pragma once
// The server's side of SCRAM-SHA-1 (RFC 5802), so that a scripted server can
// end an exchange with the signature the client checks.
#include <string>
#include <string_view>

namespace fuzz {

// The base64 ServerSignature for `password` (plain ASCII, which SASLprep
// leaves as it is), the base64 salt and iteration count of the server's
// first message, and the exchange's AuthMessage; empty when the salt or the
// count cannot be used.
std::string ScramSha1ServerSignature(std::string_view password, std::string_view saltBase64, int iterations,
                                     std::string_view authMessage);

}  // namespace fuzz
