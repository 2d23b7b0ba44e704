// The service sign-in client on libcurl (see client.h). Each request runs
// start to end on the calling thread, on the easy handle of its client: the
// handle keeps the connection (and the parsed CA bundle) between the
// client's requests. The only process-wide state is the loaded library and
// its one-time global set-up.
//
// libcurl is loaded on the first request rather than linked: with the dozens
// of libraries it pulls in, loading it at process start would make up a
// third of the time of the launcher's state mode, which never sends a
// request.
#include "shared-signin/src/client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <utility>

#include "common/text.h"
#include "shared-signin/src/text.h"

namespace shared_signin {
namespace {

// The library's ABI name, the same on every distribution since 2006.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// The functions of libcurl used here, typed by its header.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

template <class F>
bool bind(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

// libcurl, loaded and set up once per process, whichever thread asks first;
// nothing when it cannot be. It stays loaded until the process ends.
const Curl* curl() {
  static std::once_flag once;
  static Curl api;
  static bool ready = false;
  std::call_once(once, [] {
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    ready = bind(library, "curl_global_init", api.global_init) &&
            bind(library, "curl_easy_init", api.easy_init) &&
            bind(library, "curl_easy_setopt", api.easy_setopt) &&
            bind(library, "curl_easy_perform", api.easy_perform) &&
            bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
            bind(library, "curl_easy_cleanup", api.easy_cleanup) &&
            bind(library, "curl_easy_reset", api.easy_reset) &&
            bind(library, "curl_slist_append", api.slist_append) &&
            bind(library, "curl_slist_free_all", api.slist_free_all) &&
            api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready ? &api : nullptr;
}

struct CurlCleanup {
  void operator()(CURL* handle) const { curl()->easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;

struct SlistFree {
  void operator()(curl_slist* list) const { curl()->slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// Whether the text can be a header value: no control character (CR and LF
// would end the header, NUL would cut it short), no DEL.
bool header_safe(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool is_2xx(long status) {
  return status >= 200 && status <= 299;
}

// What the callbacks of one transfer gather.
struct Transfer {
  CURL* curl = nullptr;
  bool read_body = true;
  bool headers_done = false;  // the final (non-1xx) status line and its headers arrived
  long status = 0;
  bool body_failed = false;
  std::string body;
};

// libcurl calls this once per header line, the blank line that ends the
// headers included.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl()->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      t->headers_done = true;
      t->status = code;
    }
  }
  return length;
}

// The body: kept (up to the cap) only for a 2xx reply that is to be read;
// otherwise the transfer stops here, without reading further.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Returning less than `length` makes libcurl end the transfer.
  if (!t->read_body || !is_2xx(t->status)) return 0;
  if (t->body.size() + length > kMaxReplyBody) {
    t->body_failed = true;
    return 0;
  }
  t->body.append(data, length);
  return length;
}

// A compact JSON object of string members; nothing when a value is not
// UTF-8 (it could not be a JSON string).
std::optional<std::string> json_object(
    std::initializer_list<std::pair<const char*, std::string_view>> members) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [name, value] : members) {
    if (!is_utf8(value)) return std::nullopt;
    j[name] = std::string(value);
  }
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A member that is a JSON string, or nothing.
const std::string* string_member(const nlohmann::json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

// One easy handle, made by the client's first request and kept for the
// next ones; the lock lets copies of a client on other threads take turns.
struct HttpConnection {
  std::mutex lock;
  CurlPtr handle;  // guarded by lock
};

std::shared_ptr<HttpConnection> HttpClient::make_http_connection() {
  return std::make_shared<HttpConnection>();
}

void load_http_library() {
  (void)curl();
}

std::expected<HttpClient, std::string> build_http_client(std::string_view origin,
                                                         std::string_view name,
                                                         std::chrono::milliseconds connect,
                                                         std::chrono::milliseconds whole) {
  // The library itself is loaded by the first request (and fails that
  // request when it cannot be).
  if (name.empty() || !header_safe(name)) return std::unexpected("bad client name");
  if (connect.count() <= 0 || whole.count() <= 0) return std::unexpected("bad timeouts");
  return HttpClient{std::string(origin), std::string(name), connect, whole};
}

HttpClient default_http_client(std::string_view origin) {
  return HttpClient{
      std::string(origin), {}, std::chrono::milliseconds{0}, std::chrono::seconds{30}};
}

HttpClient signin_client(std::string_view origin) {
  auto built = build_http_client(origin, kSigninClientName, std::chrono::seconds{4},
                                 std::chrono::seconds{8});
  return built ? std::move(*built) : default_http_client(origin);
}

std::expected<HttpReply, NetError> http_post(const HttpClient& client, const HttpRequest& request) {
  if (request.bearer && !header_safe(*request.bearer))
    return std::unexpected(NetError::Unavailable);
  const Curl* api = curl();
  if (api == nullptr || !client.connection) return std::unexpected(NetError::Unavailable);
  std::lock_guard turn(client.connection->lock);
  CurlPtr& handle = client.connection->handle;
  if (handle) {
    // Every option back to its default; the open connection stays.
    api->easy_reset(handle.get());
  } else {
    handle.reset(api->easy_init());
    if (!handle) return std::unexpected(NetError::Unavailable);
  }
  // The header list holds the bearer token: it goes nowhere but into the
  // request (the handle is never verbose).
  SlistPtr headers;
  auto add_header = [&headers, api](const std::string& line) {
    curl_slist* grown = api->slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  if (!add_header("Content-Type: application/json") || !add_header("Expect:") ||
      (request.bearer && !add_header("Authorization: Bearer " + *request.bearer))) {
    return std::unexpected(NetError::Unavailable);
  }

  Transfer t;
  t.curl = handle.get();
  t.read_body = request.read_body;
  CURL* c = handle.get();
  // Called through the pointer, curl_easy_setopt's arguments are not
  // checked against the option: every integer here is a long, the size a
  // curl_off_t.
  auto set = [api, c](CURLoption option, auto value) {
    return api->easy_setopt(c, option, value) == CURLE_OK;
  };
  bool ok = set(CURLOPT_URL, request.url.c_str()) && set(CURLOPT_POST, 1L) &&
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body.size())) &&
            set(CURLOPT_POSTFIELDS, request.json_body.data()) &&
            set(CURLOPT_HTTPHEADER, headers.get()) && set(CURLOPT_NOSIGNAL, 1L) &&
            set(CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count())) &&
            set(CURLOPT_HEADERFUNCTION, &on_header) && set(CURLOPT_HEADERDATA, &t) &&
            set(CURLOPT_WRITEFUNCTION, &on_body) && set(CURLOPT_WRITEDATA, &t);
  if (ok && client.connect_timeout.count() > 0) {
    ok = set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout.count()));
  }
  if (ok && !client.user_agent.empty()) ok = set(CURLOPT_USERAGENT, client.user_agent.c_str());
  if (!ok) return std::unexpected(NetError::Unavailable);

  const CURLcode sent = api->easy_perform(c);
  if (!t.headers_done) return std::unexpected(NetError::Unavailable);
  HttpReply reply;
  reply.status = t.status;
  if (is_2xx(t.status) && request.read_body) {
    if (sent == CURLE_OK && !t.body_failed) {
      reply.body_state = HttpReply::Body::Read;
      reply.body = std::move(t.body);
    } else {
      reply.body_state = HttpReply::Body::Failed;
    }
  }
  return reply;
}

std::expected<nlohmann::json, NetError> read_reply(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return std::unexpected(NetError::Refused);
  if (!is_2xx(reply.status)) return std::unexpected(NetError::Unavailable);
  if (reply.body_state != HttpReply::Body::Read) return std::unexpected(NetError::BadReply);
  // The JSON reader would end the input at a NUL byte and ignore the rest.
  if (reply.body.find('\0') != std::string::npos) return std::unexpected(NetError::BadReply);
  nlohmann::json j = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::unexpected(NetError::BadReply);
  return j;
}

std::expected<std::string, NetError> mint_ticket(const HttpClient& client,
                                                 std::string_view access_token) {
  HttpRequest request;
  request.url = client.origin + "/api/sso/ticket";
  request.json_body = *json_object({{"panel", "tolva-desktop"}});
  request.bearer = std::string(access_token);
  auto reply = http_post(client, request);
  if (!reply) return std::unexpected(reply.error());
  auto j = read_reply(*reply);
  if (!j) return std::unexpected(j.error());
  const std::string* ticket = string_member(*j, "ticket");
  if (ticket == nullptr || ticket->size() < 16) return std::unexpected(NetError::BadReply);
  return *ticket;
}

std::expected<ClientSession, NetError> exchange_ticket(const HttpClient& client,
                                                       std::string_view ticket) {
  auto body = json_object({{"ticket", ticket}});
  if (!body) return std::unexpected(NetError::Unavailable);
  HttpRequest request;
  request.url = client.origin + "/api/sso/client-session";
  request.json_body = std::move(*body);
  auto reply = http_post(client, request);
  if (!reply) return std::unexpected(reply.error());
  auto j = read_reply(*reply);
  if (!j) return std::unexpected(j.error());
  const std::string* user_id = nullptr;
  if (j->is_object()) {
    auto user = j->find("user");
    if (user != j->end()) user_id = string_member(*user, "id");
  }
  const std::string* token = string_member(*j, "token");
  const std::string* refresh = string_member(*j, "refreshToken");
  if (user_id == nullptr || user_id->empty() || token == nullptr || refresh == nullptr) {
    return std::unexpected(NetError::BadReply);
  }
  return ClientSession{*user_id, *token, *refresh};
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string handoff_url(std::string_view origin, std::string_view ticket,
                        std::string_view next_path) {
  return std::string(origin) + "/api/sso/session?ticket=" + percent_encode(ticket) +
         "&next=" + percent_encode(next_path);
}

std::string path_of(std::string_view address) {
  std::string_view rest = common::trim_whitespace(address);
  if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
  }
  std::string path;
  const auto at = rest.find_first_of("/?#");
  if (at == std::string_view::npos) {
    path = "/";
  } else if (rest[at] == '/') {
    path = rest.substr(at);
  } else {
    path = "/" + std::string(rest.substr(at));
  }
  // "//host/..." would read as another host.
  std::size_t drop = 0;
  while (path.size() - drop > 1 && path.compare(drop, 2, "//") == 0) ++drop;
  return path.substr(drop);
}

}  // namespace shared_signin
