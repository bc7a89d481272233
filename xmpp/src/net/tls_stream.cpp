#include "net/tls_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "net/io_errors.h"

namespace xmpp::net {

namespace {

// RFC 9266: the exporter label and length of "tls-exporter".
constexpr std::string_view kExporterLabel = "EXPORTER-Channel-Binding";
constexpr std::size_t kExporterLength = 32;

// True for "192.0.2.1", "2001:db8::1" or "[2001:db8::1]"; such names are
// checked against the certificate's IP addresses and sent without SNI.
bool IsIpLiteral(std::string_view name, std::string* bare) {
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  std::error_code ec;
  (void)asio::ip::make_address(std::string(name), ec);
  if (ec) return false;
  *bare = std::string(name);
  return true;
}

// A failed TLS set-up step: `what` with OpenSSL's reason, OpenSSL's code
// kept as the cause when it left one.
std::unexpected<Error> SetupFailure(std::string what) {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  std::string text = std::move(what) + ": " + (reason != nullptr ? reason : "unknown error");
  if (code == 0) return Fail(DialErrc::TlsSetup, std::move(text));
  return Fail(Error(DialErrc::TlsSetup, std::move(text),
                    std::error_code(static_cast<int>(code), asio::error::get_ssl_category())));
}

}  // namespace

TlsStream::TlsStream(asio::ssl::context context, asio::ip::tcp::socket& socket)
    : context_(std::move(context)), stream_(socket, context_) {}

Result<std::unique_ptr<TlsStream>> TlsStream::Create(asio::ip::tcp::socket& socket, const TlsSettings& settings) {
  if (settings.serverName.empty()) return Fail(DialErrc::TlsSetup, "tls: no server name to verify the certificate against");
  try {
    asio::ssl::context context(asio::ssl::context::tls_client);
    SSL_CTX* native = context.native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) {
      return SetupFailure("tls: cannot set the minimum version");
    }
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // Honours SSL_CERT_FILE and SSL_CERT_DIR, otherwise the system store.
    if (SSL_CTX_set_default_verify_paths(native) != 1) {
      return SetupFailure("tls: cannot load the trusted certificates");
    }
    context.set_verify_mode(asio::ssl::verify_peer);

    std::unique_ptr<TlsStream> tls(new TlsStream(std::move(context), socket));
    SSL* ssl = tls->stream_.native_handle();
    std::string ip;
    if (IsIpLiteral(settings.serverName, &ip)) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ip.c_str()) != 1) {
        return SetupFailure("tls: cannot check the address " + ip);
      }
    } else {
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if (SSL_set1_host(ssl, settings.serverName.c_str()) != 1 ||
          // SSL_set_tlsext_host_name without its macro's C cast.
          SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                   const_cast<char*>(settings.serverName.c_str())) != 1) {
        return SetupFailure("tls: cannot use the server name " + settings.serverName);
      }
    }
    if (!settings.alpn.empty()) {
      if (settings.alpn.size() > 255) return Fail(DialErrc::TlsSetup, "tls: application protocol name too long");
      std::string wire(1, static_cast<char>(settings.alpn.size()));
      wire += settings.alpn;
      // Returns 0 on success, unlike most of OpenSSL.
      if (SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(wire.data()),
                              static_cast<unsigned>(wire.size())) != 0) {
        return SetupFailure("tls: cannot offer the application protocol");
      }
    }
    return tls;
  } catch (const std::system_error& e) {
    return Fail(Error(DialErrc::TlsSetup, std::string("tls: cannot set up the session: ") + e.what(), e.code()));
  }
}

asio::awaitable<Result<void>> TlsStream::Handshake() {
  std::error_code ec;
  co_await stream_.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(Describe("tls handshake", ec));
  co_return Result<void>{};
}

Error TlsStream::Describe(std::string_view what, const std::error_code& ec) const {
  if (ec.category() != asio::error::get_ssl_category() || ec == asio::ssl::error::stream_truncated) {
    Error e = StreamError(what, ec);
    // A handshake cut short is a TLS failure, not an end of stream.
    if (e.code() == Errc::Closed) return Error(DialErrc::Tls, e.text(), ec);
    return e;
  }
  std::string text = std::string(what) + ": " + LowerMessage(ec);
  long verify = SSL_get_verify_result(const_cast<Stream&>(stream_).native_handle());
  ERR_clear_error();
  if (verify != X509_V_OK) {
    text += ": ";
    text += X509_verify_cert_error_string(verify);
    return Error(DialErrc::TlsUnverified, std::move(text), ec);
  }
  return Error(DialErrc::Tls, std::move(text), ec);
}

std::string TlsStream::Version() const {
  const char* v = SSL_get_version(const_cast<Stream&>(stream_).native_handle());
  return v != nullptr ? v : "";
}

std::optional<std::string> TlsStream::ChannelBinding(std::string_view type) const {
  SSL* ssl = const_cast<Stream&>(stream_).native_handle();
  if (type == "tls-unique") {
    // RFC 5929: the first Finished message of the latest handshake, ours on
    // a full handshake. On TLS 1.3 servers (ejabberd, Prosody) bind the
    // client's Finished as well, so the same value serves both versions.
    std::array<unsigned char, EVP_MAX_MD_SIZE> buf{};
    bool resumed = SSL_session_reused(ssl) == 1 && SSL_version(ssl) < TLS1_3_VERSION;
    std::size_t n = resumed ? SSL_get_peer_finished(ssl, buf.data(), buf.size())
                            : SSL_get_finished(ssl, buf.data(), buf.size());
    if (n == 0 || n > buf.size()) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buf.data()), n);
  }
  if (type == "tls-exporter") {
    // Only TLS 1.3 exporters are sound for channel binding (RFC 9266).
    if (SSL_version(ssl) < TLS1_3_VERSION) return std::nullopt;
    std::string out(kExporterLength, '\0');
    if (SSL_export_keying_material(ssl, reinterpret_cast<unsigned char*>(out.data()), out.size(),
                                   kExporterLabel.data(), kExporterLabel.size(), nullptr, 0, 1) != 1) {
      ERR_clear_error();
      return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace xmpp::net
