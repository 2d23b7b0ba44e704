// signin_startup_bench: the shell's start-up signed in (a shared record in
// the keyring: renewal, ticket, hand-off address) against signed out (no
// record), with a stand-in service that makes each new connection and each
// request cost a round trip, inside tests/e2e/sandbox.
//
//   tests/e2e/sandbox build/bench/signin_startup_bench [--runs N] [--delay MS] [--kavro PATH]
//
// The fake service listens on 127.0.0.1:9443; a proxy on 127.0.0.1:443 (the
// service host's address in the sandbox) waits DELAY (50 ms) before it
// connects each new connection through, and every page and sign-in endpoint
// answers DELAY late. Start-up is the time from just before the program is
// spawned to the first-frame beacon of the page it opens (the panel signed
// out, the hand-off address signed in). The runs alternate, each with fresh
// HOME and XDG directories and its own sign-in directory. The sign-in
// client's connections are counted at the service by their client ports
// (requests that carry its User-Agent); each one is a full TLS handshake.
// Exit status: 0 once measured (targets met or not), 1 when a run fails, 2
// on bad arguments, 77 outside the sandbox.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "first_frame.h"
#include "shared-signin/src/record.h"
#include "shared-signin/src/vault.h"
#include "src/signin/service.h"
#include "tests/e2e/harness/deadline.h"
#include "tests/e2e/harness/fake_service.h"
#include "tests/e2e/harness/proc.h"
#include "tests/e2e/harness/shell_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSkip = 77;
// The fake service is told to listen here and every pipe connects here, so both sides must keep
// using this one constant.
constexpr int kBackendPort = 9443;
// A signed-out run compares the page's reported address with this by exact equality, query string
// included. A change in the address the shell opens fails the run.
constexpr std::string_view kPanel = "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
constexpr std::string_view kHandoffPrefix = "https://app.kavro.io/api/sso/session?ticket=";
constexpr std::string_view kSigninAgent = "KavroDesktop-Signin/0.1.0";
// At the default delay of 50 ms the forced trips come to 150 ms, so a signed-in start may cost up
// to 217.5 ms more than a signed-out one.
constexpr double kExtraTarget = 1.45;  // signed-in extra / the forced round trips
constexpr auto kFrameDeadline = 60s;

// Threads "bench-proxy" (accepts) and "bench-pipe" (one per connection):
// TCP from 127.0.0.1:443 to the service, each new connection held back for
// the delay first.
class DelayingProxy {
 public:
  // Binds and listens before the accept thread starts, so a caller that gets a proxy can connect
  // at once. On failure the unique_ptr destroys the half-built proxy, which closes the socket and
  // finds no thread to join.
  static std::expected<std::unique_ptr<DelayingProxy>, std::string> start(
      std::chrono::milliseconds delay) {
    auto proxy = std::unique_ptr<DelayingProxy>(new DelayingProxy(delay));
    proxy->listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(proxy->listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(443);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(proxy->listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(proxy->listener_, 64) != 0) {
      return std::unexpected(std::string("cannot listen on 127.0.0.1:443: ") +
                             std::strerror(errno));
    }
    // The thread keeps a raw pointer. It stays valid when the unique_ptr is moved to the caller,
    // because the object itself stays put on the heap and its destructor joins the thread.
    proxy->acceptor_ = std::thread([p = proxy.get()] { p->accept_loop(); });
    return proxy;
  }
  DelayingProxy(const DelayingProxy&) = delete;
  DelayingProxy& operator=(const DelayingProxy&) = delete;
  // The order matters. The flag is set first so that woken threads see it; shutdown() then wakes
  // the blocked accept4(). The listener is closed only after the acceptor has ended, and from then
  // on no pipe can be added. Pipe threads never take mutex_, so joining them under the lock cannot
  // deadlock.
  ~DelayingProxy() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    close(listener_);
    std::lock_guard lock(mutex_);
    for (auto& pipe : pipes_) pipe.join();
  }
  int accepted() const { return accepted_; }

 private:
  explicit DelayingProxy(std::chrono::milliseconds delay) : delay_(delay) {}

  // Hands each connection to a thread of its own, which does the waiting. Connections opened
  // together therefore wait side by side: two at once take one delay, not two.
  void accept_loop() {
    pthread_setname_np(pthread_self(), "bench-proxy");
    while (!stopping_) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        // The error that the destructor's shutdown() provokes ends the loop here, as does any
        // other error but EINTR.
        return;
      }
      ++accepted_;
      std::lock_guard lock(mutex_);
      pipes_.emplace_back([this, client] { pipe(client); });
    }
  }

  // Owns `client` from here on and closes it on every path, including a failed connect to the
  // service.
  void pipe(int client) {
    pthread_setname_np(pthread_self(), "bench-pipe");
    // The client's TCP connection is already established by now, so connect() does not show the
    // wait. What the client sends first, such as its TLS hello, sits in the socket buffer until
    // the delay is over.
    std::this_thread::sleep_for(delay_);
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kBackendPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A proxy adds no waits of its own: what it reads goes on at once.
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // The two ends sit at 0 and 1, so whatever is read from fds[i] goes to fds[1 - i], and one
      // loop serves both directions.
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char buffer[64 * 1024];
      bool open = true;
      while (open && !stopping_) {
        // The 200 ms limit is there for stopping_: an idle connection would otherwise block in
        // poll() and hold up the destructor's join.
        if (poll(fds, 2, 200) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2 && open; ++i) {
          // Hang-ups and errors count as readable too, so that the read() below returns 0 or -1
          // and ends the pipe. Left out, they would make poll() return at once, over and over.
          if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
          // End of stream on either side closes both directions; there is no half-closed state.
          if (n <= 0) {
            open = false;
            break;
          }
          // write() may take only part of the buffer, so the rest is sent again from `done` until
          // all n bytes are through.
          for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                write(fds[1 - i].fd, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
              open = false;
              break;
            }
            done += w;
          }
        }
      }
    }
    close(server);
    close(client);
  }

  std::chrono::milliseconds delay_;
  int listener_ = -1;
  // Set by the destroying thread and read by the acceptor and all pipes without the mutex, hence
  // atomic.
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> pipes_;  // guarded by mutex_
};

// What one run measured. The sign-in counts cover only requests with the sign-in client's
// User-Agent, whereas proxy_connections covers everything the proxy accepted during the run.
struct Sample {
  double startup_ms = 0;
  int signin_connections = 0;
  int signin_requests = 0;
  int proxy_connections = 0;
};

// Sorts its own copy, so the caller's order is kept. An even count averages the middle two: {10,
// 1, 3, 2} gives (2 + 3) / 2 = 2.5. An empty list gives 0.
double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::ranges::sort(v);
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Sets up the service and keyring, starts the shell, waits for the beacon and checks where it came
// from before filling a Sample. Both page addresses serve the same page equally late, so the page
// itself adds no difference between the two kinds of run.
std::expected<Sample, std::string> run_once(e2e::FakeService& service, DelayingProxy& proxy,
                                            const std::filesystem::path& kavro, bool signed_in,
                                            std::chrono::milliseconds delay,
                                            const std::filesystem::path& signin_dir) {
  service.reset();
  const auto page = e2e::Reply::html(std::string(bench::kFramePage)).with_delay(delay);
  service.set_reply("GET", "/app/quillet", page);
  service.set_reply("GET", "/api/sso/session", page);
  service.set_reply(
      "POST", "/api/auth/refresh",
      e2e::Reply::text(200, R"({"token":"bench-access","refreshToken":"Bench-renewed-token-0002"})",
                       "application/json")
          .with_delay(delay));
  service.set_reply(
      "POST", "/api/sso/ticket",
      e2e::Reply::text(200, R"({"ticket":"BENCH-TICKET-0123456789"})", "application/json")
          .with_delay(delay));
  (void)shared_signin::vault_delete(kavro::vault_ids());
  // The record has just been deleted for either kind of run, so a signed-out run cannot pick up
  // the one left by the signed-in run before it.
  if (signed_in) {
    auto record = shared_signin::SharedRecord::make("bench-user", "Bench-refresh-token-0001");
    if (!record) return std::unexpected(std::string("cannot make the record"));
    if (auto stored = shared_signin::vault_store(kavro::vault_ids(), record->to_json()); !stored) {
      return std::unexpected("cannot store the record: " + stored.error());
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(signin_dir, ec);
  // The proxy counts over its whole life, so a run's share is a difference: 12 before and 15 after
  // means 3 connections.
  const int accepted_before = proxy.accepted();

  e2e::ShellOptions options(kavro);
  options.set_env("KAVRO_SIGNIN_DIR", signin_dir.string());
  const auto started_at = Clock::now();
  auto started = e2e::ShellProcess::start(options);
  if (!started) return std::unexpected(started.error());
  e2e::ShellProcess& process = *started;
  auto beacon = service.wait_report(bench::is_first_frame_beacon, kFrameDeadline);
  // Taken before any checking or counting, so that none of that work enters the start-up time.
  const auto beacon_at = Clock::now();
  if (!beacon)
    return std::unexpected("no first-frame beacon: " + beacon.error() + "\n" + process.describe());
  const std::string href = beacon->value("href", "");
  // Proves that the run took the intended path. A signed-in start that fell back to the panel
  // would otherwise be recorded as a very cheap sign-in. Only the prefix is compared there, since
  // the ticket follows it.
  if (signed_in ? !href.starts_with(kHandoffPrefix) : href != kPanel) {
    return std::unexpected("the beacon came from " + href + "\n" + process.describe());
  }
  Sample sample;
  sample.startup_ms = std::chrono::duration<double, std::milli>(beacon_at - started_at).count();
  // The proxy opens one socket to the service per client connection, so distinct ports stand for
  // distinct connections. Requests from ports 40001, 40001 and 40002 count as 3 requests over 2
  // connections.
  std::set<int> ports;
  for (const auto& r : service.requests()) {
    if (r.header("user-agent") == std::string(kSigninAgent)) {
      ports.insert(r.remote_port);
      ++sample.signin_requests;
    }
  }
  sample.signin_connections = static_cast<int>(ports.size());
  sample.proxy_connections = proxy.accepted() - accepted_before;

  (void)bench::end_process_tree(process);
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  long delay_ms = 50;
  std::filesystem::path kavro = KAVRO_BIN;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 < argc && arg == "--runs") {
      runs = std::atoi(argv[++i]);
    } else if (i + 1 < argc && arg == "--delay") {
      delay_ms = std::atol(argv[++i]);
    } else if (i + 1 < argc && arg == "--kavro") {
      kavro = argv[++i];
    } else {
      // An unknown option, or a known one without its value, lands here; the impossible count
      // makes the check below print the usage. That check runs after every argument, so a later
      // --runs cannot overwrite the 0.
      runs = 0;
    }
    if (runs <= 0 || runs > 1000 || delay_ms < 0 || delay_ms > 5000) {
      std::fprintf(stderr,
                   "usage: signin_startup_bench [--runs N (1-1000)] [--delay MS (0-5000)] "
                   "[--kavro PATH]\n");
      return 2;
    }
  }
  const char* cert = std::getenv("KAVRO_E2E_CERT");
  const char* key = std::getenv("KAVRO_E2E_KEY");
  if (std::getenv("KAVRO_E2E_DIR") == nullptr || cert == nullptr || key == nullptr) {
    std::fprintf(stderr,
                 "signin_startup_bench: SKIP: not inside the test sandbox; run it as\n"
                 "  tests/e2e/sandbox %s\n",
                 argv[0]);
    return kSkip;
  }
  const auto delay = std::chrono::milliseconds(delay_ms);
  auto service = e2e::FakeService::start(e2e::FakeService::Options(cert, key, {kBackendPort}));
  if (!service) {
    std::fprintf(stderr, "signin_startup_bench: the fake service did not start: %s\n",
                 service.error().c_str());
    return 1;
  }
  // Declared after the service and so destroyed before it: the pipes are joined while the service
  // they connect to still exists.
  auto proxy = DelayingProxy::start(delay);
  if (!proxy) {
    std::fprintf(stderr, "signin_startup_bench: %s\n", proxy.error().c_str());
    return 1;
  }
  // One path serves all runs; run_once empties it before each start. The variable was checked for
  // null above.
  const std::filesystem::path signin_dir =
      std::filesystem::path(std::getenv("KAVRO_E2E_DIR")) / "bench-signin";

  std::vector<double> out_ms, in_ms;
  std::vector<int> connections, requests;
  // One warm-up run of each, then the measured runs, alternating.
  for (int i = -1; i < runs; ++i) {
    for (bool signed_in : {false, true}) {
      auto sample = run_once(**service, **proxy, kavro, signed_in, delay, signin_dir);
      if (!sample) {
        std::fprintf(stderr, "signin_startup_bench: %s run failed: %s\n",
                     signed_in ? "signed-in" : "signed-out", sample.error().c_str());
        return 1;
      }
      // A warm-up sample is dropped, but a warm-up run that fails still ends the benchmark.
      if (i < 0) continue;
      (signed_in ? in_ms : out_ms).push_back(sample->startup_ms);
      if (signed_in) {
        connections.push_back(sample->signin_connections);
        requests.push_back(sample->signin_requests);
      }
    }
  }
  (void)shared_signin::vault_delete(kavro::vault_ids());

  const double forced = 3.0 * static_cast<double>(delay_ms);  // connect, renewal, ticket
  const double out = median_of(out_ms), in = median_of(in_ms);
  // Subtracting cancels what both kinds of run pay, such as the late page. With medians of 400 and
  // 600 ms the extra is 200 ms, and 200 / 150 gives a ratio of 1.33, within the target.
  const double extra = in - out;
  // With --delay 0 nothing is forced, and the ratio is reported as 0 instead of dividing by zero.
  const double ratio = forced > 0 ? extra / forced : 0;
  // minmax needs a non-empty range. The argument check guarantees at least one measured run, and a
  // failed run has already returned.
  const auto [cmin, cmax] = std::ranges::minmax(connections);
  const auto [rmin, rmax] = std::ranges::minmax(requests);
  std::printf(
      "signin_startup_bench: %s, %d runs each (alternating), every new connection and "
      "every request %ld ms late\n",
      kavro.c_str(), runs, delay_ms);
  std::printf("  exec to first frame, median (min-max):\n");
  auto row = [](const char* name, const std::vector<double>& v) {
    std::printf("  %-11s %7.1f ms (%.1f-%.1f)\n", name, median_of(v), *std::ranges::min_element(v),
                *std::ranges::max_element(v));
  };
  row("signed out", out_ms);
  row("signed in", in_ms);
  std::printf(
      "  signed in costs %.1f ms more = %.2f x the %.0f ms of forced round trips (one "
      "connection, the renewal, the ticket)   target <= %.2f: %s\n",
      extra, ratio, forced, kExtraTarget, ratio <= kExtraTarget ? "met" : "TARGET MISSED");
  // The connection target is judged by the worst run, not the median: a single run with two
  // connections misses it.
  std::printf(
      "  sign-in client while signed in: %d-%d request(s) over %d-%d connection(s) (= TLS "
      "handshakes)   target 1: %s\n",
      rmin, rmax, cmin, cmax, cmax <= 1 ? "met" : "TARGET MISSED");
  return 0;
}
