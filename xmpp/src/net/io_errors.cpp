#include "net/io_errors.h"

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>
#include <cctype>

#include <openssl/err.h>

namespace xmpp::net {

std::string LowerMessage(const std::error_code& ec) {
  std::string text = ec.message();
  if (ec.category() == asio::error::get_ssl_category()) {
    // asio appends the library name ("... (SSL routines)"); keep the reason.
    if (const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()))) text = reason;
  }
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error StreamError(std::string_view what, const std::error_code& ec) {
  const std::string prefix = std::string(what) + ": ";
  if (ec == asio::error::eof) return Error(DialErrc::Closed, prefix + "connection closed by peer", ec);
  if (ec == asio::ssl::error::stream_truncated) {
    // The peer closed TCP without a TLS close_notify. Many servers do so
    // right after their closing stream tag, so this is a normal end of the
    // byte stream; a cut before that tag is caught by the stream layer,
    // which knows whether the XMPP stream was closed.
    return Error(DialErrc::Closed, prefix + "connection closed by peer without TLS close_notify", ec);
  }
  if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
    // Our own Close() while the operation was pending.
    return Error(DialErrc::Closed, prefix + "connection closed", ec);
  }
  if (ec.category() == asio::error::get_ssl_category()) return Error(DialErrc::Tls, prefix + "tls: " + LowerMessage(ec), ec);
  return Error(DialErrc::Io, prefix + LowerMessage(ec), ec);
}

}  // namespace xmpp::net
