#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for upload tests: it reads each
// request whole, records it and answers with a fixed status and no body;
// with status 0 it never answers and holds the connection until the client
// closes it. It speaks https by default, with a certificate for 127.0.0.1
// made for the process and trusted through SSL_CERT_DIR (set once, at the
// first server, before the test starts threads that read the environment);
// plain http on request, to show that a client sends nothing there.
// One connection at a time, closed after the answer. Header-only, so that
// the end-to-end tests can use it too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sdk::test {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  // The value of the first header of this name, compared without case.
  std::optional<std::string> Header(std::string_view name) const;
};

enum class HttpScheme { Https, Http };

class HttpServer {
 public:
  explicit HttpServer(int status, HttpScheme scheme = HttpScheme::Https);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "https://127.0.0.1:PORT" (or "http://...")
  std::string Url() const;
  std::vector<HttpRequest> Requests();
  // Connections accepted, whether or not a request came on them.
  int Connections() const { return connections_.load(); }
  // Connections done with: answered, or (status 0) closed by the client.
  int ConnectionsEnded() const { return ended_.load(); }

 private:
  void Serve();
  int status_;
  HttpScheme scheme_;
  std::shared_ptr<SSL_CTX> tls_;  // null for plain http
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> ended_{0};
  std::mutex mu_;  // guards requests_
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

namespace detail {

// One accepted connection, over TLS or not.
struct Conn {
  int fd;
  SSL* ssl = nullptr;  // owned
  ~Conn() {
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::close(fd);
  }
  long Read(char* buffer, std::size_t size) {
    if (ssl == nullptr) return ::recv(fd, buffer, size, 0);
    const int n = SSL_read(ssl, buffer, static_cast<int>(size));
    return n > 0 ? n : -1;
  }
  void Write(const std::string& data) {
    if (ssl == nullptr) {
      (void)::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    } else {
      (void)SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    }
  }
  // Whether more bytes may be read without waiting on the socket.
  bool Pending() const { return ssl != nullptr && SSL_pending(ssl) > 0; }
};

// The process's certificate for 127.0.0.1 and localhost, self-signed, and
// the folder of trusted certificates that holds it (OpenSSL's hashed name).
struct TestIdentity {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
};

inline void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  if (ext == nullptr) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

inline const TestIdentity& Identity() {
  static const TestIdentity identity = [] {
    TestIdentity id{std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free),
                    std::shared_ptr<X509>(X509_new(), X509_free)};
    X509* x = id.cert.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, id.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("zell upload test"), -1, -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(x));
    AddExtension(x, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(x, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_sign(x, id.key.get(), EVP_sha256());

    char hash[16];
    std::snprintf(hash, sizeof hash, "%08lx.0", X509_NAME_hash_ex(X509_get_subject_name(x), nullptr, nullptr, nullptr));
    const auto dir = std::filesystem::temp_directory_path() / ("zell-upload-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    FILE* out = std::fopen((dir / hash).c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write the test certificate");
    PEM_write_X509(out, x);
    std::fclose(out);
    // A client that goes away while the server writes must not end the
    // test program: OpenSSL writes to the socket without MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    // Trusted beside whatever folders the environment already names.
    std::string dirs = dir.string();
    if (const char* old = std::getenv("SSL_CERT_DIR"); old != nullptr && *old != '\0') dirs += std::string(":") + old;
    setenv("SSL_CERT_DIR", dirs.c_str(), 1);
    return id;
  }();
  return identity;
}

inline std::shared_ptr<SSL_CTX> ServerTls() {
  const TestIdentity& id = Identity();
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx || SSL_CTX_use_certificate(ctx.get(), id.cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), id.key.get()) != 1) {
    throw std::runtime_error("server TLS context");
  }
  return ctx;
}

// Reads until `head` holds a whole request head; the rest stays in `buffer`.
inline bool ReadHead(Conn& conn, std::string& buffer, std::string& head) {
  char chunk[4096];
  for (;;) {
    if (auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
      head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      return true;
    }
    long n = conn.Read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

inline HttpRequest ParseHead(const std::string& head) {
  HttpRequest r;
  std::size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  r.method = first.substr(0, sp1);
  r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }
  return r;
}

}  // namespace detail

inline std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
  }
  return std::nullopt;
}

inline HttpServer::HttpServer(int status, HttpScheme scheme) : status_(status), scheme_(scheme) {
  if (scheme == HttpScheme::Https) tls_ = detail::ServerTls();
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0) {
    throw std::runtime_error("bind/listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

inline HttpServer::~HttpServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

inline std::string HttpServer::Url() const {
  return (scheme_ == HttpScheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

inline std::vector<HttpRequest> HttpServer::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

inline void HttpServer::Serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    // A client that connects and says nothing holds nobody up for long.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    detail::Conn conn{fd};
    if (tls_) {
      conn.ssl = SSL_new(tls_.get());
      SSL_set_fd(conn.ssl, fd);
      if (SSL_accept(conn.ssl) != 1) {
        ERR_clear_error();
        continue;
      }
    }
    std::string buffer, head;
    if (!detail::ReadHead(conn, buffer, head)) continue;
    HttpRequest request = detail::ParseHead(head);
    std::size_t length = std::stoul(request.Header("Content-Length").value_or("0"));
    char chunk[4096];
    while (buffer.size() < length) {
      long n = conn.Read(chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    request.body = buffer.substr(0, length);
    {
      std::lock_guard lock(mu_);
      requests_.push_back(std::move(request));
    }
    if (status_ == 0) {
      // Stalls: waits for the client to give up (its close) or for the end.
      while (!stopping_) {
        pollfd c{fd, POLLIN, 0};
        if ((conn.Pending() || ::poll(&c, 1, 50) > 0) && conn.Read(chunk, sizeof chunk) <= 0) break;
      }
      ++ended_;
      continue;
    }
    // A body on the answer shows whether the client stops reading it.
    std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                         " Status\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    if (status_ == 204) answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    conn.Write(answer);
    ++ended_;
  }
}

}  // namespace sdk::test
