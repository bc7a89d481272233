#pragma once
// Error values of the protocol layer. Every fallible operation returns
// Result<T>. An Error holds a code of the layer that failed (see
// error_codes.h), a text for people, and the error it wraps: another
// layer's Error, or the library's own code (asio, OpenSSL, libcurl) that
// caused it, so callers can inspect causes.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "xmpp/error_codes.h"

namespace xmpp {

class Error {
 public:
  Error() = default;
  // A failure outside the layers, of the given kind.
  Error(Errc kind, std::string text) : code_(KindCode(kind)), text_(std::move(text)) {}
  Error(std::error_code code, std::string text) : code_(code), text_(std::move(text)) {}
  // An error with a text of its own that keeps `cause` retrievable (used
  // when several errors are reported as one).
  Error(std::error_code code, std::string text, Error cause)
      : code_(code), text_(std::move(text)), cause_(std::make_shared<const Error>(std::move(cause))) {}
  Error(Errc kind, std::string text, Error cause) : Error(KindCode(kind), std::move(text), std::move(cause)) {}
  // An error caused by a library's code (asio, OpenSSL, libcurl); the cause
  // carries the library's own message.
  Error(std::error_code code, std::string text, std::error_code cause)
      : Error(code, std::move(text), Error(cause, cause.message())) {}

  // Prefixes the cause's text and keeps the cause retrievable; the code is
  // the cause's unless one is given.
  static Error Wrap(std::string_view prefix, Error cause, std::error_code code = {}) {
    Error e(code ? code : cause.code_, std::string(prefix) + cause.text_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }
  static Error Wrap(std::string_view prefix, Error cause, Errc kind) {
    return Wrap(prefix, std::move(cause), KindCode(kind));
  }

  const std::error_code& code() const { return code_; }
  const std::string& text() const { return text_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // True when this error or one it wraps has the given kind or code
  // (`Is(Errc::Closed)`, `Is(asio::error::connection_refused)`).
  bool Is(const std::error_condition& kind) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->code_ == kind) return true;
    }
    return false;
  }
  bool Is(const std::error_code& code) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->code_ == code) return true;
    }
    return false;
  }

 private:
  std::error_code code_ = KindCode(Errc::Other);
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function returning Result<T>.
inline std::unexpected<Error> Fail(Errc kind, std::string text) {
  return std::unexpected<Error>(Error(kind, std::move(text)));
}
inline std::unexpected<Error> Fail(std::error_code code, std::string text) {
  return std::unexpected<Error>(Error(code, std::move(text)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace xmpp
