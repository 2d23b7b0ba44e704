// The service sign-in client: a small blocking HTTPS client (libcurl, one
// easy handle per client, so that the requests of one operation share a
// kept-alive connection), the classification of the service's replies, the
// ticket endpoints, and the address helpers of the start-up hand-off.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

// Why a request to the service failed.
enum class NetError : std::uint8_t {
  Refused = 0,      // 401 or 403
  Unavailable = 1,  // not sent, no reply within the timeouts, or another non-2xx status
  BadReply = 2,     // a 2xx reply whose body is unreadable, too large, not JSON or incomplete
};

// The name the sign-in client gives itself in the User-Agent header.
inline constexpr std::string_view kSigninClientName = "KavroDesktop-Signin/0.1.0";
// Bodies read as JSON are capped at this size; a larger one is a bad reply.
inline constexpr std::size_t kMaxReplyBody = std::size_t{1} << 20;

// The connection that the requests of one client share (opaque).
struct HttpConnection;

// What a blocking client does on every request, and the connection its
// requests share: the first request opens it, later ones to the same host
// reuse it while the service keeps it open, and it closes when the last copy
// of the client ends. Each sign-in operation builds its own client, so an
// operation's requests go over one connection with one TLS handshake.
// Copies share the connection; their requests take turns on it.
struct HttpClient {
  std::string origin;                         // the service: "https://" and its host, no "/" after
  std::string user_agent;                     // empty: no User-Agent header
  std::chrono::milliseconds connect_timeout;  // 0: the library's own
  std::chrono::milliseconds timeout;          // the whole request, body included
  std::shared_ptr<HttpConnection> connection = make_http_connection();

  static std::shared_ptr<HttpConnection> make_http_connection();
};

// Loads and sets up the HTTP library now (it is otherwise loaded by the
// first request), so that a request that comes later does not wait for it.
// Sends nothing. Blocks the calling thread; safe on any thread, and once
// per process whoever calls first.
void load_http_library();

// A client of the service at `origin` that names itself `name`, with these
// timeouts; fails when the name cannot be a header value or a timeout is not
// positive.
std::expected<HttpClient, std::string> build_http_client(std::string_view origin,
                                                         std::string_view name,
                                                         std::chrono::milliseconds connect,
                                                         std::chrono::milliseconds whole);
// The library's defaults: no client name of ours, 30 s for the whole request.
HttpClient default_http_client(std::string_view origin);
// "KavroDesktop-Signin/0.1.0", 4 s to connect, 8 s for the whole request; the
// default client when that cannot be built.
HttpClient signin_client(std::string_view origin);

// One POST with a JSON body.
struct HttpRequest {
  std::string url;
  std::string json_body;              // sent with "Content-Type: application/json"
  std::optional<std::string> bearer;  // "Authorization: Bearer " + this, unchanged
  bool read_body = true;              // false: the reply's body is dropped unread
};

// The status and, for a 2xx reply that was to be read, the body.
struct HttpReply {
  enum class Body { Read, NotRead, Failed };
  long status = 0;
  Body body_state = Body::NotRead;
  std::string body;
};

// Sends the request and waits for the status and headers and, for a 2xx
// reply, the body, within the client's timeouts. Unavailable when the request
// cannot be built (a bearer token holding a control character is never sent)
// or no status arrives. Blocks the calling thread.
std::expected<HttpReply, NetError> http_post(const HttpClient& client, const HttpRequest& request);

// 401 or 403: Refused; any other status outside 200-299: Unavailable; a body
// that failed to be read (or was over the cap) or is not JSON: BadReply;
// otherwise the JSON value.
std::expected<nlohmann::json, NetError> read_reply(const HttpReply& reply);

// Trades an access token for a one-time ticket (POST /api/sso/ticket); the
// ticket has at least 16 bytes.
std::expected<std::string, NetError> mint_ticket(const HttpClient& client,
                                                 std::string_view access_token);

// The service's answer to a ticket exchange.
struct ClientSession {
  std::string user_id;  // never empty
  std::string token;
  std::string refresh_token;
};

// Trades a ticket for a client session (POST /api/sso/client-session).
std::expected<ClientSession, NetError> exchange_ticket(const HttpClient& client,
                                                       std::string_view ticket);

// The service's origin, "/api/sso/session?ticket=", the encoded ticket,
// "&next=", the encoded path.
std::string handoff_url(std::string_view origin, std::string_view ticket,
                        std::string_view next_path);

// Every byte but A-Z, a-z, 0-9 and "-._~" as "%" and two upper-case hex
// digits.
std::string percent_encode(std::string_view text);

// The path, query and fragment of an address as a path of this host: starts
// with exactly one "/" ("/" when there is none).
std::string path_of(std::string_view address);

}  // namespace shared_signin
