// The test side of WebKit's remote inspector (see inspector.h): the target
// list over HTTP, and a small WebSocket client (RFC 6455, text frames only)
// for the Web Inspector protocol. Every read and write has a deadline.
//
// A WebPage socket speaks the target-based protocol: WebKit announces the
// page's current target with Target.targetCreated, and commands for it travel
// wrapped in Target.sendMessageToTarget, answers in
// Target.dispatchMessageFromTarget.
#include "tests/e2e/harness/inspector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <regex>
#include <thread>

namespace e2e {
namespace {

// Owns one file descriptor, with -1 for none. It can be moved but not copied, so a descriptor is
// closed once.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  // Leaves -1 in the source, whose destructor then closes nothing.
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads errno, so it has to be called straight after the call that failed.
std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Waits until the socket is ready for `events`; false at the deadline.
bool wait_ready(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{.fd = fd, .events = events, .revents = 0};
    // The time left is worked out anew each round, so signals do not stretch the wait. It must not
    // be negative, which poll() takes as no limit; Deadline::remaining() stops at 0, and a passed
    // deadline thus still gets one look.
    int r = poll(&p, 1, static_cast<int>(deadline.remaining().count()));
    // Errors and hang-ups count as ready too; the send, recv or SO_ERROR that follows reports what
    // happened.
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// The socket is non-blocking from the start, so that connect, send and recv return at once and all
// waiting happens in wait_ready(), under the deadline.
std::expected<Socket, std::string> connect_loopback(int port, const Deadline& deadline) {
  Socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd() < 0) return std::unexpected(errno_text("socket"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(errno_text("connect"));
    if (!wait_ready(s.fd(), POLLOUT, deadline)) return std::unexpected("connect: timed out");
    int error = 0;
    socklen_t len = sizeof error;
    // Becoming writable only says that the attempt is over. SO_ERROR says whether it succeeded.
    getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0) return std::unexpected(std::string("connect: ") + std::strerror(error));
  }
  return s;
}

// One send() may take only part of the data, so the view shrinks by what was taken until it is
// empty. The deadline comes into play when the socket cannot take more.
std::expected<void, std::string> send_all(int fd, std::string_view data, const Deadline& deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that would end the test program.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return std::unexpected("send: timed out");
    } else {
      return std::unexpected(errno_text("send"));
    }
  }
  return {};
}

// Appends what arrives next to `buffer`.
std::expected<void, std::string> receive_some(int fd, std::string& buffer,
                                              const Deadline& deadline) {
  // Returns after the first successful read, be it one byte or a full chunk. Callers loop until
  // they have what they need.
  std::array<char, 16384> chunk;
  for (;;) {
    ssize_t n = recv(fd, chunk.data(), chunk.size(), 0);
    if (n > 0) {
      buffer.append(chunk.data(), static_cast<std::size_t>(n));
      return {};
    }
    // http_get() compares this exact text to recognise the end of a response; change both
    // together.
    if (n == 0) return std::unexpected("connection closed");
    if (errno != EAGAIN && errno != EINTR) return std::unexpected(errno_text("recv"));
    if (!wait_ready(fd, POLLIN, deadline)) return std::unexpected("receive: timed out");
  }
}

// Three bytes become four digits of 6 bits each: "Man" is 0x4D616E, which splits into 19, 22, 5
// and 46, or "TWFu".
std::string base64(std::string_view in) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(v >> shift) & 63];
  }
  // One or two bytes are left over. One gives two digits and "==", so "M" becomes "TQ=="; two give
  // three digits and "=". A 16-byte key leaves one and comes out as 24 characters.
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The client end of one connection. Received bytes collect in `buffer_` and are removed a whole
// handshake or frame at a time, since one read may bring part of a frame or several of them.
class WebSocket {
 public:
  static std::expected<WebSocket, std::string> open(int port, const std::string& path,
                                                    const Deadline& deadline) {
    auto s = connect_loopback(port, deadline);
    if (!s) return std::unexpected(s.error());
    WebSocket ws(std::move(*s));
    std::string key(16, '\0');
    for (auto& c : key) c = static_cast<char>(ws.random_());
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: " +
                                base64(key) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (auto sent = send_all(ws.socket_.fd(), request, deadline); !sent)
      return std::unexpected(sent.error());
    std::size_t end;
    // The answer may arrive in pieces, so read on until the blank line that ends its headers.
    while ((end = ws.buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (auto r = receive_some(ws.socket_.fd(), ws.buffer_, deadline); !r)
        return std::unexpected("WebSocket handshake: " + r.error());
    }
    const std::string head = ws.buffer_.substr(0, end);
    if (head.find(" 101 ") == std::string::npos)
      return std::unexpected("WebSocket handshake refused: " + head.substr(0, head.find('\r')));
    // Removes only the headers and their blank line. Bytes after them already belong to the first
    // frames and must stay.
    ws.buffer_.erase(0, end + 4);
    return ws;
  }

  WebSocket(WebSocket&&) noexcept = default;
  WebSocket& operator=(WebSocket&&) noexcept = default;
  // A close frame first, so that WebKit ends the inspector session at once.
  ~WebSocket() {
    // A moved-from object has no socket and sends nothing, so handing the connection out of open()
    // does not close it. The result is ignored and the wait kept to 100 ms, as the peer may be
    // gone already.
    if (socket_.fd() >= 0) (void)send_frame(0x8, "", Deadline(100ms));
  }

  std::expected<void, std::string> send_text(std::string_view text, const Deadline& deadline) {
    return send_frame(0x1, text, deadline);
  }

  // The next complete text message; pings are answered on the way.
  std::expected<std::string, std::string> receive_text(const Deadline& deadline) {
    // Joins fragments until one carries the final flag. Control frames may come in between and
    // leave the message alone: "ab" without the flag, a ping, then "cd" with it gives "abcd".
    std::string message;
    for (;;) {
      auto frame = receive_frame(deadline);
      if (!frame) return std::unexpected(frame.error());
      auto [fin, opcode, payload] = std::move(*frame);
      if (opcode == 0x8) return std::unexpected("the inspector closed the connection");
      if (opcode == 0x9) {
        // A pong has to carry the payload of the ping it answers.
        if (auto r = send_frame(0xA, payload, deadline); !r) return std::unexpected(r.error());
        continue;
      }
      if (opcode == 0xA) continue;
      message += payload;
      if (fin) return message;
    }
  }

 private:
  struct Frame {
    bool fin;
    int opcode;
    std::string payload;
  };

  explicit WebSocket(Socket s) : socket_(std::move(s)), random_(std::random_device{}()) {}

  // Every message goes out as a single frame, so the final flag, 0x80, is set in the first byte:
  // text starts with 0x81. The 0x80 in the second byte marks the payload as masked, which the
  // protocol demands of clients.
  std::expected<void, std::string> send_frame(int opcode, std::string_view payload,
                                              const Deadline& deadline) {
    std::string frame;
    frame += static_cast<char>(0x80 | opcode);
    const std::uint64_t size = payload.size();
    // The length takes the shortest of three forms, high byte first: 125 fits in the second byte
    // itself, 126 is sent as the marker 126 and the bytes 00 7E, and 65536 as the marker 127 and
    // eight bytes.
    if (size < 126) {
      frame += static_cast<char>(0x80 | size);
    } else if (size <= 0xFFFF) {
      frame += static_cast<char>(0x80 | 126);
      for (int shift : {8, 0}) frame += static_cast<char>((size >> shift) & 0xFF);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8)
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    std::array<char, 4> mask;
    for (auto& m : mask) m = static_cast<char>(random_());
    frame.append(mask.data(), mask.size());
    for (std::size_t i = 0; i < payload.size(); ++i)
      frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return send_all(socket_.fd(), frame, deadline);
  }

  // `bytes` counts from the start of `buffer_`, not on top of what is there. More may arrive than
  // asked for; the rest waits for the next frame.
  std::expected<void, std::string> fill(std::size_t bytes, const Deadline& deadline) {
    while (buffer_.size() < bytes) {
      if (auto r = receive_some(socket_.fd(), buffer_, deadline); !r) return r;
    }
    return {};
  }

  // Nothing leaves `buffer_` until the whole frame is there, so after a timeout the partial frame
  // is still at its front.
  std::expected<Frame, std::string> receive_frame(const Deadline& deadline) {
    if (auto r = fill(2, deadline); !r) return std::unexpected(r.error());
    const auto b0 = static_cast<unsigned char>(buffer_[0]);
    const auto b1 = static_cast<unsigned char>(buffer_[1]);
    std::size_t header = 2;
    // The low seven bits are the length itself or a marker: 126 announces two more bytes, 127
    // eight. The marker is not part of the length, so `size` starts again from 0: 126 followed by
    // 01 00 gives 256, with a header of 4 bytes.
    std::uint64_t size = b1 & 0x7F;
    if (size >= 126) {
      const std::size_t extra = size == 126 ? 2 : 8;
      if (auto r = fill(2 + extra, deadline); !r) return std::unexpected(r.error());
      size = 0;
      for (std::size_t i = 0; i < extra; ++i)
        size = (size << 8) | static_cast<unsigned char>(buffer_[2 + i]);
      header += extra;
    }
    const bool masked = (b1 & 0x80) != 0;
    const std::size_t mask_at = header;
    if (masked) header += 4;
    if (auto r = fill(header + size, deadline); !r) return std::unexpected(r.error());
    Frame f{(b0 & 0x80) != 0, b0 & 0x0F, buffer_.substr(header, size)};
    if (masked) {
      // The mask is read from `buffer_`, so the frame may be erased only after this.
      for (std::size_t i = 0; i < f.payload.size(); ++i) f.payload[i] ^= buffer_[mask_at + i % 4];
    }
    buffer_.erase(0, header + size);
    return f;
  }

  Socket socket_;
  std::minstd_rand random_;
  std::string buffer_;
};

// A plain HTTP GET of the inspector server's page (it closes nothing early;
// the body is read up to Content-Length).
std::expected<std::string, std::string> http_get(int port, const std::string& path,
                                                 const Deadline& deadline) {
  auto s = connect_loopback(port, deadline);
  if (!s) return std::unexpected(s.error());
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (auto sent = send_all(s->fd(), request, deadline); !sent) return std::unexpected(sent.error());
  std::string response;
  for (;;) {
    auto r = receive_some(s->fd(), response, deadline);
    if (!r) {
      // The request asks for "Connection: close", so a closed connection is a normal end, and the
      // only one when there is no Content-Length.
      if (r.error() == "connection closed") break;
      return std::unexpected(r.error());
    }
    auto end = response.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    std::smatch m;
    static const std::regex kLength("\r\n[Cc]ontent-[Ll]ength: *([0-9]+)");
    const std::string head = response.substr(0, end);
    // The body starts 4 bytes after `end`, behind the blank line. With `end` at 100 and a length
    // of 50 the response is complete at 154 bytes.
    if (std::regex_search(head, m, kLength) &&
        response.size() >= end + 4 + std::stoul(m[1].str())) {
      break;
    }
  }
  auto end = response.find("\r\n\r\n");
  if (end == std::string::npos) return std::unexpected("bad HTTP response from the inspector");
  // The status has to stand in the first line. When " 200 " is missing, find() gives npos, which
  // is greater than any position, and so that counts as a refusal too.
  if (response.find(" 200 ") > response.find("\r\n"))
    return std::unexpected("inspector answered " + response.substr(0, response.find("\r\n")));
  return response.substr(end + 4);
}

// "&amp;" has to come last in the table: "&amp;lt;" then ends as the text "&lt;" and is not
// unescaped a second time into "<". For the same reason each search goes on behind the text just
// put in.
std::string html_unescape(std::string text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// Hands the shell the same port that targets() and eval_in_page() connect to.
ShellOptions& Inspector::enable(ShellOptions& options) const {
  return options.set_env("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(port_));
}

// Reads the list out of the HTML page. A page without rows gives an empty list, not an error. In
// this regex "." does not match a line break, so name, address and socket path of a target are
// found only on one line.
std::expected<std::vector<InspectorTarget>, std::string> Inspector::targets() const {
  // Each fetch has a limit of its own, apart from the deadline of wait_target().
  auto page = http_get(port_, "/", Deadline(5s));
  if (!page) return std::unexpected(page.error());
  // One table row a target: name, address, and the socket in the button.
  static const std::regex kRow(
      "<div class=\"targetname\">(.*?)</div><div class=\"targeturl\">(.*?)</div>.*?"
      "(/socket/[0-9]+/[0-9]+/[A-Za-z]+)");
  std::vector<InspectorTarget> out;
  for (std::sregex_iterator it(page->begin(), page->end(), kRow), end; it != end; ++it) {
    out.push_back({html_unescape((*it)[1].str()), html_unescape((*it)[2].str()), (*it)[3].str()});
  }
  return out;
}

// Asks for the list every 100 ms. A failed fetch is not final, as the inspector server may not be
// listening yet; its error is kept in `last` for the message. The first target whose address
// contains the text wins.
std::expected<InspectorTarget, std::string> Inspector::wait_target(std::string_view url_substring,
                                                                   const Deadline& deadline) const {
  std::string last = "no answer";
  std::optional<InspectorTarget> hit;
  poll_until(
      deadline,
      [&] {
        auto list = targets();
        if (!list) {
          last = list.error();
          return false;
        }
        last = std::to_string(list->size()) + " target(s):";
        for (const auto& t : *list) {
          last += " " + t.url;
          if (!hit && t.url.find(url_substring) != std::string::npos) hit = t;
        }
        return hit.has_value();
      },
      100ms);
  // `hit` carries the outcome, so the result of poll_until() is not needed.
  if (hit) return *hit;
  return std::unexpected("no inspectable page at an address containing '" +
                         std::string(url_substring) + "' on port " + std::to_string(port_) + " (" +
                         last + ")");
}

// Each call makes its own connection, learns the page's target id from it, sends one command and
// waits for that answer. This is why a fixed id of 1 is enough to recognise the answer.
std::expected<nlohmann::json, std::string> Inspector::eval_in_page(std::string_view url_substring,
                                                                   std::string_view js,
                                                                   const Deadline& deadline) const {
  // WebKit may still be ending the session of an earlier connection to the
  // same page and then closes a new one at once: connect again.
  std::optional<WebSocket> ws;
  std::string page_target;
  std::string last_error;
  while (page_target.empty()) {
    if (deadline.expired()) return std::unexpected("waiting for the page target: " + last_error);
    // Looked up again on each attempt, since the socket path may differ from the last one.
    auto target = wait_target(url_substring, deadline);
    if (!target) return std::unexpected(target.error());
    auto opened = WebSocket::open(port_, target->socket_path, deadline);
    if (!opened) {
      last_error = opened.error();
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(100ms, deadline.remaining()));
      continue;
    }
    ws.emplace(std::move(*opened));
    // The page's current target is announced first.
    while (page_target.empty()) {
      auto text = ws->receive_text(deadline);
      if (!text) {
        last_error = text.error();
        break;
      }
      auto message = nlohmann::json::parse(*text, nullptr, false);
      if (message.is_discarded() || message.value("method", "") != "Target.targetCreated") continue;
      const auto& info = message["params"]["targetInfo"];
      // Provisional targets and those of other types are passed over, and the loop reads on until
      // the page's own target is announced.
      if (info.value("type", "") == "page" && !info.value("isProvisional", false))
        page_target = info.value("targetId", "");
    }
    if (page_target.empty()) {
      // Ends this connection, close frame included, before the pause and the next attempt.
      ws.reset();
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(100ms, deadline.remaining()));
    }
  }

  const nlohmann::json evaluate = {
      {"id", 1},
      {"method", "Runtime.evaluate"},
      {"params", {{"expression", std::string(js)}, {"returnByValue", true}}}};
  // The inner command travels as a string, so it is serialised twice: once here as `message` and
  // once with the envelope. Both carry the id 1, but their answers come back by different ways and
  // are told apart below.
  const nlohmann::json wrapped = {
      {"id", 1},
      {"method", "Target.sendMessageToTarget"},
      {"params", {{"targetId", page_target}, {"message", evaluate.dump()}}}};
  if (auto sent = ws->send_text(wrapped.dump(), deadline); !sent)
    return std::unexpected(sent.error());

  for (;;) {
    auto text = ws->receive_text(deadline);
    if (!text) return std::unexpected("waiting for the result: " + text.error());
    auto message = nlohmann::json::parse(*text, nullptr, false);
    if (message.is_discarded()) continue;
    // An error at this level means that the envelope was refused, so no inner answer would follow.
    // A plain success with this id only confirms it and is skipped below.
    if (message.value("id", 0) == 1 && message.contains("error"))
      return std::unexpected("inspector: " + message["error"].dump());
    if (message.value("method", "") != "Target.dispatchMessageFromTarget") continue;
    auto inner = nlohmann::json::parse(message["params"].value("message", ""), nullptr, false);
    // Events from the page have no id, count as 0 here and are skipped.
    if (inner.is_discarded() || inner.value("id", 0) != 1) continue;
    if (inner.contains("error"))
      return std::unexpected("Runtime.evaluate: " + inner["error"].dump());
    // Two levels share a name: the outer `result` holds `wasThrown`, and the inner one describes
    // the value, or the exception if the script threw.
    const auto& result = inner["result"];
    const auto& value = result["result"];
    if (result.value("wasThrown", false)) {
      return std::unexpected("the script threw: " + value.value("description", value.dump()));
    }
    if (value.contains("value")) return value["value"];
    // The caller gets JSON null here, the same as for a script whose value is null.
    return nullptr;  // undefined, or a value that does not pass as JSON
  }
}

}  // namespace e2e
