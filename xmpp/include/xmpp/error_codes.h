#pragma once
// The error codes of the protocol layer as std::error_code categories: one
// category per layer (the XML stream and session, SASL, dialing and the
// connection), each code tied to a kind (Errc) that callers test without
// knowing which layer reported it. Library codes (asio, OpenSSL) are not
// translated: they stay the cause of the layer's error.
#include <system_error>

namespace xmpp {

// The kind of a failure, whichever layer reported it. Compare a code with a
// kind (`error.code() == Errc::Timeout`, `error.Is(Errc::Closed)`). Work
// outside the layers below (addresses, contexts, discovery, rooms, the
// client's configuration) uses the kinds directly as its codes.
enum class Errc {
  Other = 1,
  Address,       // an XMPP address does not parse
  Xml,           // malformed XML on the stream
  XmlRestricted, // DTD, entity declaration, processing instruction, comment
  Limit,         // stanza size, depth or attribute count exceeded
  Dns,           // SRV lookup failed
  Connect,       // TCP connect failed or no candidate
  Tls,           // handshake, verification or TLS I/O failure
  Sasl,          // authentication failed or no usable mechanism
  Stream,        // stream error received or protocol violation
  Bind,          // resource binding failed
  Timeout,       // deadline passed
  Cancelled,     // the context was cancelled
  Closed,        // the session or connection is closed
  StanzaError,   // an IQ or presence answered with type "error"
  Decode,        // a stanza or payload did not decode
};

// The XML stream and the session on it.
enum class StreamErrc {
  Malformed = 1,  // Xml: the bytes are not well-formed XML
  Restricted,     // XmlRestricted: markup XMPP forbids
  OverLimit,      // Limit: an element over the parser's limits
  Protocol,       // Stream: the server broke the stream protocol
  StreamError,    // Stream: the server sent <stream:error/>
  BindFailed,     // Bind: resource binding or session establishment failed
  Closed,         // Closed: the session has ended
  TimedOut,       // Timeout: the server did not answer in time
  Abandoned,      // Cancelled: a queued send given up at the end of the session
  Usage,          // Other: a request the session cannot take
  Internal,       // Other: an unexpected failure inside the layer
};

// Authentication (SASL and SASLprep).
enum class SaslErrc {
  NoMechanism = 1,  // Sasl: no mechanism both sides support
  Refused,          // Sasl: the server answered <failure/>
  Malformed,        // Sasl: a server message that does not parse
  Unverified,       // Sasl: the server did not prove it knows the password
  Downgrade,        // Sasl: channel binding refused; a downgrade may be under way
  Credentials,      // Sasl: the user name or password cannot be used
  Sequence,         // Sasl: a step out of order or before its set-up
  Internal,         // Sasl: a local failure (randomness, key derivation, SASLprep)
  Encoding,         // Decode: base64 that does not decode
};

// Reaching the server: DNS, TCP, TLS and the bytes on the connection.
enum class DialErrc {
  Dns = 1,     // Dns: the SRV lookup failed
  NoService,   // Connect: no address to try
  Connect,     // Connect: the TCP connection failed
  TlsSetup,    // Tls: the local TLS configuration failed
  Tls,         // Tls: handshake, verification or TLS I/O failure
  TlsRefused,  // Tls: the server refused or does not offer STARTTLS
  Io,          // Other: a read or write on the connection failed
  Closed,      // Closed: the connection is closed
  Usage,       // Other: a request the connection cannot take
  TlsUnverified,  // Tls: the server's certificate did not verify
};

const std::error_category& KindCategory();    // "xmpp"
const std::error_category& StreamCategory();  // "xmpp.stream"
const std::error_category& SaslCategory();    // "xmpp.sasl"
const std::error_category& DialCategory();    // "xmpp.dial"

std::error_condition make_error_condition(Errc e);
std::error_code make_error_code(StreamErrc e);
std::error_code make_error_code(SaslErrc e);
std::error_code make_error_code(DialErrc e);

// The code of a failure outside the layers: the kind itself.
std::error_code KindCode(Errc e);

}  // namespace xmpp

template <>
struct std::is_error_condition_enum<xmpp::Errc> : std::true_type {};
template <>
struct std::is_error_code_enum<xmpp::StreamErrc> : std::true_type {};
template <>
struct std::is_error_code_enum<xmpp::SaslErrc> : std::true_type {};
template <>
struct std::is_error_code_enum<xmpp::DialErrc> : std::true_type {};
