// The categories of the protocol layer's error codes. Each is a stateless
// object made once (a function-local static) and never changed.
#include "xmpp/error_codes.h"

#include <string>

namespace xmpp {
namespace {

// Turns the protocol layer's error enums into standard error codes that can be tested at two
// levels of detail. The stream, SASL and dial categories each word their own fine-grained values
// and map them, through default_error_condition, to a broad Errc kind in the "xmpp" category.
// Comparing a code with an Errc goes through that mapping: a code made from DialErrc::TlsRefused
// equals Errc::Tls, yet its message stays "TLS not available". The accessors at the end hand out
// the one object of each category, and the make_ functions pair an enum's integer value with it.
class KindCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "xmpp"; }
  std::string message(int value) const override {
    switch (static_cast<Errc>(value)) {
      case Errc::Other: return "error";
      case Errc::Address: return "invalid address";
      case Errc::Xml: return "malformed XML";
      case Errc::XmlRestricted: return "restricted XML";
      case Errc::Limit: return "over a limit";
      case Errc::Dns: return "DNS lookup failed";
      case Errc::Connect: return "cannot connect";
      case Errc::Tls: return "TLS failure";
      case Errc::Sasl: return "authentication failed";
      case Errc::Stream: return "stream failure";
      case Errc::Bind: return "resource binding failed";
      case Errc::Timeout: return "timed out";
      case Errc::Cancelled: return "cancelled";
      case Errc::Closed: return "closed";
      case Errc::StanzaError: return "refused by the peer";
      case Errc::Decode: return "cannot decode";
    }
    // Reached by an integer that matches no case: an error_code can carry any int, so the switch
    // alone cannot cover every input.
    return "unknown error";
  }
};

class StreamCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "xmpp.stream"; }
  std::string message(int value) const override {
    switch (static_cast<StreamErrc>(value)) {
      case StreamErrc::Malformed: return "malformed XML";
      case StreamErrc::Restricted: return "restricted XML";
      case StreamErrc::OverLimit: return "element over a limit";
      case StreamErrc::Protocol: return "stream protocol violation";
      case StreamErrc::StreamError: return "stream error from the server";
      case StreamErrc::BindFailed: return "resource binding failed";
      case StreamErrc::Closed: return "session closed";
      case StreamErrc::TimedOut: return "the server did not answer in time";
      case StreamErrc::Abandoned: return "send abandoned";
      case StreamErrc::Usage: return "request refused by the session";
      case StreamErrc::Internal: return "internal failure";
    }
    return "unknown stream error";
  }
  // Called by the standard library when a stream code is compared with an Errc. A new StreamErrc
  // needs a case here as well as in message(), or it compares equal to Errc::Other.
  std::error_condition default_error_condition(int value) const noexcept override {
    switch (static_cast<StreamErrc>(value)) {
      case StreamErrc::Malformed: return Errc::Xml;
      case StreamErrc::Restricted: return Errc::XmlRestricted;
      case StreamErrc::OverLimit: return Errc::Limit;
      // Both share one kind, so a caller who must tell a violation from an error the server sent
      // has to compare with the StreamErrc itself.
      case StreamErrc::Protocol:
      case StreamErrc::StreamError: return Errc::Stream;
      case StreamErrc::BindFailed: return Errc::Bind;
      case StreamErrc::Closed: return Errc::Closed;
      case StreamErrc::TimedOut: return Errc::Timeout;
      case StreamErrc::Abandoned: return Errc::Cancelled;
      // These have no kind of their own and leave the switch for Errc::Other, as unknown values
      // do.
      case StreamErrc::Usage:
      case StreamErrc::Internal: break;
    }
    return Errc::Other;
  }
};

class SaslCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "xmpp.sasl"; }
  std::string message(int value) const override {
    switch (static_cast<SaslErrc>(value)) {
      case SaslErrc::NoMechanism: return "no usable mechanism";
      case SaslErrc::Refused: return "authentication refused";
      case SaslErrc::Malformed: return "malformed server message";
      case SaslErrc::Unverified: return "the server did not prove it knows the password";
      case SaslErrc::Downgrade: return "channel binding refused";
      case SaslErrc::Credentials: return "unusable user name or password";
      case SaslErrc::Sequence: return "authentication step out of order";
      case SaslErrc::Internal: return "internal authentication failure";
      case SaslErrc::Encoding: return "invalid base64";
    }
    return "unknown authentication error";
  }
  std::error_condition default_error_condition(int value) const noexcept override {
    // Bad base64 counts as a decoding failure. Everything else, unknown integers included, becomes
    // Errc::Sasl, so this category never yields Errc::Other.
    return static_cast<SaslErrc>(value) == SaslErrc::Encoding ? Errc::Decode : Errc::Sasl;
  }
};

class DialCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "xmpp.dial"; }
  std::string message(int value) const override {
    switch (static_cast<DialErrc>(value)) {
      case DialErrc::Dns: return "DNS lookup failed";
      case DialErrc::NoService: return "no XMPP service found";
      case DialErrc::Connect: return "cannot connect";
      case DialErrc::TlsSetup: return "cannot set up TLS";
      case DialErrc::Tls: return "TLS failure";
      case DialErrc::TlsRefused: return "TLS not available";
      case DialErrc::Io: return "connection failure";
      case DialErrc::Closed: return "connection closed";
      case DialErrc::Usage: return "request refused by the connection";
      case DialErrc::TlsUnverified: return "server certificate not verified";
    }
    return "unknown connection error";
  }
  std::error_condition default_error_condition(int value) const noexcept override {
    switch (static_cast<DialErrc>(value)) {
      case DialErrc::Dns: return Errc::Dns;
      // Finding no service counts as failing to connect, while a failed lookup keeps the separate
      // kind Errc::Dns.
      case DialErrc::NoService:
      case DialErrc::Connect: return Errc::Connect;
      case DialErrc::TlsSetup:
      case DialErrc::Tls:
      case DialErrc::TlsRefused:
      // An unverified certificate shares its kind with the other TLS failures; only the DialErrc
      // value or the message sets it apart.
      case DialErrc::TlsUnverified: return Errc::Tls;
      case DialErrc::Closed: return Errc::Closed;
      // A connection that breaks with Io is thus Errc::Other, not Errc::Connect or Errc::Closed.
      case DialErrc::Io:
      case DialErrc::Usage: break;
    }
    return Errc::Other;
  }
};

}  // namespace

// The standard library compares categories by address, so every code and condition must refer to
// this one object; a second instance would make equal values compare unequal.
const std::error_category& KindCategory() {
  // Initialising a local static is thread-safe and happens on first use, so codes can be made
  // during the start-up of other static objects too.
  static const KindCategoryImpl category;
  return category;
}
const std::error_category& StreamCategory() {
  static const StreamCategoryImpl category;
  return category;
}
const std::error_category& SaslCategory() {
  static const SaslCategoryImpl category;
  return category;
}
const std::error_category& DialCategory() {
  static const DialCategoryImpl category;
  return category;
}

// Lets a bare Errc convert to a condition, which the returns in the default_error_condition
// overrides rely on.
std::error_condition make_error_condition(Errc e) { return {static_cast<int>(e), KindCategory()}; }
std::error_code make_error_code(StreamErrc e) { return {static_cast<int>(e), StreamCategory()}; }
std::error_code make_error_code(SaslErrc e) { return {static_cast<int>(e), SaslCategory()}; }
std::error_code make_error_code(DialErrc e) { return {static_cast<int>(e), DialCategory()}; }
// Gives a code, not a condition, for errors that have only a broad kind. The category keeps the
// inherited default_error_condition, which returns the same value and category, so
// KindCode(Errc::Timeout) == Errc::Timeout holds.
std::error_code KindCode(Errc e) { return {static_cast<int>(e), KindCategory()}; }

}  // namespace xmpp
