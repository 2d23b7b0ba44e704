// The URL Standard's basic URL parser and serializer: fw::Url holds a parsed
// address in its stored form, fw::parse_url builds one from text (optionally
// against a base), and the getters give the components as the web's URL
// object exposes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// A parsed address. The string members hold the components exactly as the
// parser stores them (already percent-encoded where the URL Standard encodes).
struct Url {
  std::string scheme;              // lower case, without ":"
  std::string username, password;  // percent-encoded as stored
  std::optional<std::string>
      host;  // serialized host: domain, IPv4 dotted, "[v6]" , opaque, or "" (empty host)
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::vector<std::string> path;      // path segments, unless has_opaque_path
  bool has_opaque_path = false;
  std::string opaque_path;
  std::optional<std::string> query, fragment;

  // True for ftp, file, http, https, ws and wss.
  bool is_special() const;
  std::string href() const;       // the serialization
  std::string protocol() const;   // scheme + ":"
  std::string host_port() const;  // the "host" getter: host[:port], "" when no host
  std::string hostname() const;
  std::string port_text() const;  // "" when no port
  std::string pathname() const;
  std::string search() const;  // "" or "?..." (empty query gives "")
  std::string hash() const;    // "" or "#..."
  std::string origin() const;  // ASCII serialization, "null" for opaque origins
};

// Parses input against an optional base; nothing on failure.
//
// Input is UTF-8; invalid sequences are read as U+FFFD. Only UTF-8 is used
// for query encoding (the web's non-UTF-8 document encodings do not apply).
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The same for an address without a base, with the parse of the last text
// kept for the next call with the same text, once per thread: the callers
// that ask for one page's address call after call are spared parsing it
// again. The reference is valid until this thread's next call.
const std::optional<Url>& parse_url_kept(std::string_view input);

// The serialized host of a parsed address, or nothing when it has none.
std::optional<std::string> url_host(const Url& url);

}  // namespace fw
