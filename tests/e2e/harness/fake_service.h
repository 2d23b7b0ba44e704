// The stand-in for the maker's web service in the whole-program tests: an
// HTTPS server on loopback (ports 443 and 8443 by default) that answers with
// pages and replies scripted per test, records every request it gets, and
// collects the JSON reports that test pages post to /__report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/harness/deadline.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace e2e {

// One request as it reached the service.
struct Request {
  std::string method;
  std::string host;     // the Host header as sent ("app.kavro.io:8443")
  int port = 0;         // the local port it came in on
  int remote_port = 0;  // the client's port: one per connection
  std::string target;   // path and query as sent
  std::string path;     // the path alone, percent-decoded
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // The first value of a header (any case), if it was sent.
  std::optional<std::string> header(std::string_view name) const;
};

// What the service answers to a request.
// Sent with "Cache-Control: no-store" unless `headers` hold a Cache-Control
// of their own.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // before the answer is sent

  static Reply html(std::string body, int status = 200);
  static Reply text(int status, std::string body = "",
                    std::string content_type = "text/plain; charset=utf-8");
  Reply with_header(std::string name, std::string value) const;
  Reply with_delay(std::chrono::milliseconds d) const;
};

// A JSON report posted to /__report, with the request that carried it.
struct Report {
  nlohmann::json body;  // {"__unparsed": TEXT} when the body was not JSON
  Request request;
};

class FakeService {
  struct PassKey {
    explicit PassKey() = default;
  };

 public:
  struct Options {
    Options(std::string cert, std::string key, std::vector<int> listen_ports = {443, 8443})
        : cert_file(std::move(cert)), key_file(std::move(key)), ports(std::move(listen_ports)) {}
    std::string cert_file;
    std::string key_file;
    std::vector<int> ports;
    std::string address = "127.0.0.1";
  };

  // Binds every port and starts serving; the message says what failed.
  static std::expected<std::unique_ptr<FakeService>, std::string> start(const Options& options);
  // The same with the certificate and key the sandbox made (KAVRO_E2E_CERT,
  // KAVRO_E2E_KEY); fails outside the sandbox.
  static std::expected<std::unique_ptr<FakeService>, std::string> start_in_sandbox();

  explicit FakeService(PassKey);  // through start()
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;
  ~FakeService();

  // Routes. A path ending in '*' matches every path with that prefix (the
  // longest prefix wins after an exact match); the method "*" matches any.
  // A route set later for the same method and path replaces the earlier one.
  void set_page(std::string path, std::string html);
  void set_reply(std::string method, std::string path, Reply reply);
  void set_reply(std::string method, std::string path, int status, std::string body,
                 std::string content_type = "text/plain; charset=utf-8",
                 std::chrono::milliseconds delay = std::chrono::milliseconds{0});

  // Everything received since the last reset, oldest first.
  std::vector<Request> requests() const;
  std::vector<Report> reports() const;

  // The first request (or report) since the last reset that matches, waiting
  // for it until the deadline; the error tells what did arrive.
  std::expected<Request, std::string> wait_request(std::function<bool(const Request&)> match,
                                                   const Deadline& deadline) const;
  std::expected<nlohmann::json, std::string> wait_report(
      std::function<bool(const nlohmann::json&)> match, const Deadline& deadline) const;
  std::expected<Report, std::string> wait_report_with_request(
      std::function<bool(const nlohmann::json&)> match, const Deadline& deadline) const;

  // Back to the default routes with empty logs.
  void reset();

  // Short description of the requests received (for failure messages).
  std::string describe_requests() const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Reply reply;
  };

  void handle(const httplib::Request& in, httplib::Response& out);
  std::optional<Reply> find_reply(const std::string& method, const std::string& path) const;
  void set_default_routes();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<Route> routes_;
  std::vector<Request> requests_;
  std::vector<Report> reports_;

  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::thread> threads_;
};

}  // namespace e2e
