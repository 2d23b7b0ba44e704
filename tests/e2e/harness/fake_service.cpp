// The fake web service of the whole-program tests (see fake_service.h).
#include "tests/e2e/harness/fake_service.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/e2e/harness/pages.h"

namespace e2e {
namespace {

// Enough workers that idle keep-alive connections of a web view (several per
// origin, held for the keep-alive timeout) never starve a new request.
constexpr std::size_t kWorkers = 32;

// Only the letters A to Z change, whatever the locale; other bytes, UTF-8 ones included, pass
// through as they are. Both sides of a header-name comparison go through here.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// Copies what the tests look at into plain strings, so the record in the log outlives httplib's
// request. A header sent twice stays two entries, and names are lowered here because
// Request::header compares them exactly.
Request to_request(const httplib::Request& in) {
  Request r;
  r.method = in.method;
  r.host = in.get_header_value("Host");
  r.port = in.local_port;
  r.remote_port = in.remote_port;
  r.target = in.target;
  r.path = in.path;
  for (const auto& [name, value] : in.headers) r.headers.emplace_back(lower(name), value);
  r.body = in.body;
  return r;
}

// Takes no lock of its own: callers that pass `requests_` must already hold `mutex_`.
std::string describe(const std::vector<Request>& requests) {
  std::ostringstream out;
  out << requests.size() << " request(s)";
  for (const auto& r : requests) out << "\n  " << r.method << " " << r.host << " " << r.target;
  return out.str();
}

}  // namespace

Reply Reply::html(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// Works on a copy, so calls can be chained and a reply kept as a template is not altered. The
// header is appended: giving the same name twice leaves two entries.
Reply Reply::with_header(std::string name, std::string value) const {
  Reply r = *this;
  r.headers.emplace_back(std::move(name), std::move(value));
  return r;
}

Reply Reply::with_delay(std::chrono::milliseconds d) const {
  Reply r = *this;
  r.delay = d;
  return r;
}

// Lowers only the name asked for and relies on `headers` holding lower-case names already. A
// Request filled by hand must keep to that or the lookup misses.
std::optional<std::string> Request::header(std::string_view name) const {
  const std::string key = lower(name);
  for (const auto& [n, v] : headers) {
    if (n == key) return v;
  }
  return std::nullopt;
}

// Works in three passes: set up and bind every port on the calling thread, where a failure can
// still be returned, then one listening thread per server, then a wait until each one runs. An
// early return destroys the half-built service through its destructor.
std::expected<std::unique_ptr<FakeService>, std::string> FakeService::start(
    const Options& options) {
  auto service = std::make_unique<FakeService>(PassKey{});
  service->set_default_routes();
  for (int port : options.ports) {
    auto server =
        std::make_unique<httplib::SSLServer>(options.cert_file.c_str(), options.key_file.c_str());
    if (!server->is_valid()) {
      return std::unexpected("cannot load the server certificate " + options.cert_file +
                             " and key " + options.key_file);
    }
    // httplib owns (and deletes) the task queue it is handed.
    server->new_task_queue = [] {
      return std::make_unique<httplib::ThreadPool>(kWorkers).release();
    };
    server->set_keep_alive_max_count(1000);
    // A reply's headers and body go out in two writes; on a kept-alive
    // connection the second would otherwise wait for the client's delayed
    // acknowledgement (about 40 ms), which no real service makes it do.
    server->set_tcp_nodelay(true);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    // The handlers keep this raw pointer. It stays valid when the caller moves the unique_ptr,
    // since the object itself does not move, and the destructor joins the listening threads before
    // the members go.
    FakeService* self = service.get();
    auto handler = [self](const httplib::Request& in, httplib::Response& out) {
      self->handle(in, out);
    };
    // One pattern for all paths sends everything to handle(), so requests without a route are
    // recorded too and the 404 text is ours. httplib also runs the Get handler for HEAD.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
    if (!server->bind_to_port(options.address, port)) {
      return std::unexpected("cannot listen on " + options.address + ":" + std::to_string(port) +
                             " (is this inside the sandbox?)");
    }
    service->servers_.push_back(std::move(server));
  }
  for (auto& server : service->servers_) {
    // listen_after_bind() blocks for as long as the server runs, hence a thread each. The lambda
    // takes the plain pointer by value because the loop variable is gone before the thread ends.
    service->threads_.emplace_back([s = server.get()] { s->listen_after_bind(); });
  }
  for (auto& server : service->servers_) {
    // Each server gets its own 5 s, so two ports may take up to 10 s before this gives up.
    if (!poll_until(Deadline(5s), [&] { return server->is_running(); })) {
      return std::unexpected("the HTTPS server did not start");
    }
  }
  return service;
}

std::expected<std::unique_ptr<FakeService>, std::string> FakeService::start_in_sandbox() {
  const char* cert = std::getenv("KAVRO_E2E_CERT");
  const char* key = std::getenv("KAVRO_E2E_KEY");
  if (cert == nullptr || key == nullptr) {
    return std::unexpected(
        "KAVRO_E2E_CERT / KAVRO_E2E_KEY unset: run this through tests/e2e/sandbox");
  }
  return start(Options(cert, key));
}

FakeService::FakeService(PassKey) {}

// The order matters: flag, wake, stop, join. The flag is set under the mutex so that a thread
// about to wait cannot miss the wake-up; without it, a reply with a long delay would hold its
// worker and the join would wait for it. Joining is required, as destroying a joinable std::thread
// terminates the program.
FakeService::~FakeService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& server : servers_) server->stop();
  for (auto& thread : threads_) thread.join();
}

// Does not lock: start() calls it before any thread exists, and reset() calls it with `mutex_`
// held.
void FakeService::set_default_routes() {
  routes_.clear();
  routes_.push_back({"GET", "/", Reply::html(report_page("home"))});
  routes_.push_back({"GET", "/app/quillet", Reply::html(report_page("panel"))});
  routes_.push_back({"GET", "/favicon.ico", Reply::text(404)});
}

void FakeService::set_page(std::string path, std::string html) {
  set_reply("GET", std::move(path), Reply::html(std::move(html)));
}

// Erasing first keeps at most one route per method and path. The method is compared literally, so
// setting "*" for "/" leaves the default GET "/" in place, and that earlier entry still answers
// GET. A request that has already copied its reply is not affected.
void FakeService::set_reply(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  std::erase_if(routes_, [&](const Route& r) { return r.method == method && r.path == path; });
  routes_.push_back({std::move(method), std::move(path), std::move(reply)});
}

void FakeService::set_reply(std::string method, std::string path, int status, std::string body,
                            std::string content_type, std::chrono::milliseconds delay) {
  set_reply(std::move(method), std::move(path),
            Reply::text(status, std::move(body), std::move(content_type)).with_delay(delay));
}

std::optional<Reply> FakeService::find_reply(const std::string& method,
                                             const std::string& path) const {
  const Route* best = nullptr;
  std::size_t best_prefix = 0;
  for (const auto& route : routes_) {
    // HEAD is answered like GET (httplib drops the body).
    if (route.method != "*" && route.method != method &&
        !(method == "HEAD" && route.method == "GET"))
      continue;
    if (route.path == path) return route.reply;
    if (route.path.ends_with('*')) {
      std::string_view prefix(route.path.data(), route.path.size() - 1);
      // The null test lets the path "*" match at all: its prefix is empty, and 0 > 0 is false. Of
      // two equally long prefixes the earlier route stays.
      if (path.starts_with(prefix) && (best == nullptr || prefix.size() > best_prefix)) {
        best = &route;
        best_prefix = prefix.size();
      }
    }
  }
  if (best != nullptr) return best->reply;
  return std::nullopt;
}

// Runs on httplib's worker threads, several at a time. The lock covers logging and choosing the
// reply, not sending it.
void FakeService::handle(const httplib::Request& in, httplib::Response& out) {
  Request request = to_request(in);
  std::optional<Reply> reply;
  {
    std::lock_guard lock(mutex_);
    // Logged before it is answered, so wait_request() can return while a delayed reply is still
    // pending.
    requests_.push_back(request);
    // POST and OPTIONS on this path are settled before the routes are looked at, so a route set
    // for them has no effect.
    if (request.path == "/__report" && request.method == "POST") {
      // With exceptions off, bad JSON gives a discarded value, which is replaced by the raw text
      // so that the report still shows up in the log.
      Report report{nlohmann::json::parse(request.body, nullptr, false), request};
      if (report.body.is_discarded()) report.body = {{"__unparsed", request.body}};
      reports_.push_back(std::move(report));
      reply = Reply::text(204);
    } else if (request.path == "/__report" && request.method == "OPTIONS") {
      // Answers the CORS preflight a browser sends before a cross-origin POST with a JSON content
      // type. The matching Allow-Origin header is added further down, for the POST as well.
      reply = Reply::text(204)
                  .with_header("Access-Control-Allow-Methods", "POST")
                  .with_header("Access-Control-Allow-Headers", "Content-Type");
    } else {
      reply = find_reply(request.method, request.path);
    }
  }
  changed_.notify_all();
  if (!reply) {
    reply = Reply::text(404, "no test page at " + request.path + "\n");
  }
  if (reply->delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other requests go on meanwhile. Their notifications wake it
    // too, but the predicate keeps the delay running unless the service is stopping.
    changed_.wait_for(lock, reply->delay, [this] { return stopping_; });
  }
  out.status = reply->status;
  if (request.path == "/__report") out.set_header("Access-Control-Allow-Origin", "*");
  bool cache_control = false;
  for (const auto& [name, value] : reply->headers) {
    out.set_header(name, value);
    cache_control = cache_control || strcasecmp(name.c_str(), "Cache-Control") == 0;
  }
  // Nothing is cached unless the reply says otherwise (a page that the
  // back-forward cache may keep, say).
  if (!cache_control) out.set_header("Cache-Control", "no-store");
  out.set_content(reply->body, reply->content_type);
}

std::vector<Request> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Report> FakeService::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

// `match` runs with `mutex_` held, so it must not call back into this service. `checked` remembers
// how far the log has been tested, so a wake-up looks only at new entries.
std::expected<Request, std::string> FakeService::wait_request(
    std::function<bool(const Request&)> match, const Deadline& deadline) const {
  std::unique_lock lock(mutex_);
  std::size_t checked = 0;
  for (;;) {
    for (; checked < requests_.size(); ++checked) {
      if (match(requests_[checked])) return requests_[checked];
    }
    // A request may be logged just as the wait times out. The lock is held again by then, so one
    // last look at the new entries catches it.
    if (stopping_ || changed_.wait_until(lock, deadline.at()) == std::cv_status::timeout) {
      for (; checked < requests_.size(); ++checked) {
        if (match(requests_[checked])) return requests_[checked];
      }
      return std::unexpected("no matching request before the deadline; got " + describe(requests_));
    }
  }
}

// Waits like wait_request(), but over the reports; `match` sees the JSON body alone.
std::expected<Report, std::string> FakeService::wait_report_with_request(
    std::function<bool(const nlohmann::json&)> match, const Deadline& deadline) const {
  std::unique_lock lock(mutex_);
  std::size_t checked = 0;
  for (;;) {
    for (; checked < reports_.size(); ++checked) {
      if (match(reports_[checked].body)) return reports_[checked];
    }
    if (stopping_ || changed_.wait_until(lock, deadline.at()) == std::cv_status::timeout) {
      for (; checked < reports_.size(); ++checked) {
        if (match(reports_[checked].body)) return reports_[checked];
      }
      std::string got;
      for (const auto& r : reports_) got += "\n  " + r.body.dump();
      // The requests are listed as well, which tells a page that was never loaded from one that
      // loaded but did not report.
      return std::unexpected("no matching report before the deadline; reports:" +
                             (got.empty() ? std::string(" none") : got) + "\n" +
                             describe(requests_));
    }
  }
}

std::expected<nlohmann::json, std::string> FakeService::wait_report(
    std::function<bool(const nlohmann::json&)> match, const Deadline& deadline) const {
  auto report = wait_report_with_request(std::move(match), deadline);
  if (!report) return std::unexpected(report.error());
  return report->body;
}

// One lock over all three steps, so no request is handled between the change of routes and the
// clearing of the logs.
void FakeService::reset() {
  std::lock_guard lock(mutex_);
  set_default_routes();
  requests_.clear();
  reports_.clear();
}

// For callers without the lock. The wait functions use describe() directly, because locking this
// non-recursive mutex twice in one thread is not allowed.
std::string FakeService::describe_requests() const {
  std::lock_guard lock(mutex_);
  return describe(requests_);
}

}  // namespace e2e
