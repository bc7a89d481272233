#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for upload tests: it reads each
// request whole, records it and answers with a fixed status and no body;
// with status 0 it never answers and holds the connection until the client
// closes it.
// One connection at a time, closed after the answer. Header-only, so that
// the end-to-end tests can use it too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <map>
#include <mutex>
#include <optional>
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

class HttpServer {
 public:
  explicit HttpServer(int status);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string Url() const;
  std::vector<HttpRequest> Requests();

 private:
  void Serve();
  int status_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;  // guards requests_
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

namespace detail {

// Reads until `head` holds a whole request head; the rest stays in `buffer`.
inline bool ReadHead(int fd, std::string& buffer, std::string& head) {
  char chunk[4096];
  for (;;) {
    if (auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
      head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      return true;
    }
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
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

inline HttpServer::HttpServer(int status) : status_(status) {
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

inline std::string HttpServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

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
    std::string buffer, head;
    if (detail::ReadHead(fd, buffer, head)) {
      HttpRequest request = detail::ParseHead(head);
      std::size_t length = std::stoul(request.Header("Content-Length").value_or("0"));
      char chunk[4096];
      while (buffer.size() < length) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      request.body = buffer.substr(0, length);
      {
        std::lock_guard lock(mu_);
        requests_.push_back(std::move(request));
      }
      if (status_ == 0) {
        // Stalls: waits for the client to give up (recv ends) or for the end.
        while (!stopping_) {
          pollfd c{fd, POLLIN, 0};
          if (::poll(&c, 1, 50) > 0 && ::recv(fd, chunk, sizeof chunk, 0) <= 0) break;
        }
        ::close(fd);
        continue;
      }
      // A body on the answer shows whether the client stops reading it.
      std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                           " Status\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
      if (status_ == 204) answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
      (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }
}

}  // namespace sdk::test
