#pragma once
// Error values of the protocol layer. Every fallible operation returns
// Result<T>; an Error keeps the error it wraps so callers can inspect causes.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace xmpp {

// One code per area; the text carries the detail.
enum class Errc {
  Other,
  Address,      // an XMPP address does not parse
  Xml,          // malformed XML on the stream
  XmlRestricted,// DTD, entity declaration, processing instruction, comment
  Limit,        // stanza size, depth or attribute count exceeded
  Dns,          // SRV lookup failed
  Connect,      // TCP connect failed or no candidate
  Tls,          // handshake, verification or TLS I/O failure
  Sasl,         // authentication failed or no usable mechanism
  Stream,       // stream error received or protocol violation
  Bind,         // resource binding failed
  Timeout,      // deadline passed
  Cancelled,    // the context was cancelled
  Closed,       // the session or connection is closed
  StanzaError,  // an IQ or presence answered with type "error"
  Decode,       // a stanza or payload did not decode
};

class Error {
 public:
  Error() = default;
  Error(Errc code, std::string text) : code_(code), text_(std::move(text)) {}
  // An error with a text of its own that keeps `cause` retrievable (used
  // when several errors are reported as one).
  Error(Errc code, std::string text, Error cause)
      : code_(code), text_(std::move(text)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // Prefixes the cause's text and keeps the cause retrievable.
  static Error Wrap(std::string_view prefix, Error cause, Errc code = Errc::Other) {
    Error e(code == Errc::Other ? cause.code_ : code, std::string(prefix) + cause.text_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  Errc code() const { return code_; }
  const std::string& text() const { return text_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // True when this error or one it wraps has the given code.
  bool Is(Errc c) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->code_ == c) return true;
    }
    return false;
  }

 private:
  Errc code_ = Errc::Other;
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function returning Result<T>.
inline std::unexpected<Error> Fail(Errc code, std::string text) {
  return std::unexpected<Error>(Error(code, std::move(text)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace xmpp
