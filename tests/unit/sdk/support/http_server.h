#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for upload tests: it reads each
// request whole, records it and answers with a fixed status and no body.
// One connection at a time, closed after the answer.
#include <atomic>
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

}  // namespace sdk::test
