// Compiling and matching remote origin patterns and wildcard texts.
#include "framework/url_pattern.h"

#include <array>
#include <utility>

namespace fw {
namespace {

constexpr std::array<std::string_view, 5> kPatternSchemes = {"http", "https", "ws", "wss", "ftp"};

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr bool is_host_pattern_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '*';
}

// A hostname with an empty label other than a final root dot: a leading dot
// or two dots in a row. One plain pass, as it runs on every remote call.
constexpr bool has_empty_label(std::string_view host) {
  char previous = '.';
  for (char c : host) {
    if (c == '.' && previous == '.') return true;
    previous = c;
  }
  return false;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string text)
    : text_(std::move(text)), first_star_(text_.find('*')), last_star_(text_.rfind('*')) {}

bool WildcardPattern::matches(std::string_view subject) const {
  const std::string_view pattern = text_;
  if (first_star_ == std::string::npos) return subject == pattern;

  // The runs before the first and after the last "*" are anchored at the two
  // ends; the runs between stars are found left to right, each as early as
  // possible, which is enough when "*" is the only wildcard.
  const std::string_view head = pattern.substr(0, first_star_);
  const std::string_view tail = pattern.substr(last_star_ + 1);
  if (subject.size() < head.size() + tail.size()) return false;
  if (!subject.starts_with(head) || !subject.ends_with(tail)) return false;
  if (first_star_ == last_star_) return true;

  std::string_view rest = subject.substr(head.size(), subject.size() - head.size() - tail.size());
  std::string_view middle = pattern.substr(first_star_ + 1, last_star_ - first_star_ - 1);
  while (!middle.empty()) {
    const std::size_t star = middle.find('*');
    const std::string_view run = middle.substr(0, star);
    if (!run.empty()) {
      const std::size_t at = rest.find(run);
      if (at == std::string_view::npos) return false;
      rest.remove_prefix(at + run.size());
    }
    if (star == std::string_view::npos) break;
    middle.remove_prefix(star + 1);
  }
  return true;
}

std::optional<UrlPattern> UrlPattern::compile(std::string_view text) {
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;

  UrlPattern pattern;
  pattern.text_ = std::string(text);
  for (char c : text.substr(0, separator)) pattern.scheme_.push_back(ascii_lower(c));
  bool known_scheme = false;
  for (std::string_view scheme : kPatternSchemes)
    known_scheme = known_scheme || scheme == pattern.scheme_;
  if (!known_scheme) return std::nullopt;

  std::string_view authority = text.substr(separator + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  std::string_view host_text = authority;
  std::string_view port_text;
  if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host_text = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
    if (port_text.empty() || port_text.size() > 5) return std::nullopt;
    for (char c : port_text) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }

  std::string host;
  host.reserve(host_text.size());
  for (char c : host_text) {
    c = ascii_lower(c);
    if (!is_host_pattern_char(c)) return std::nullopt;
    host.push_back(c);
  }
  if (host.empty() || has_empty_label(host)) return std::nullopt;

  // A host without wildcards, and a port, take the URL parser's canonical
  // form ("0x7f.1" is "127.0.0.1"; ":443" on https is the default port), so
  // that they compare equal to what the parser makes of a page address.
  const bool literal_host = host.find('*') == std::string::npos;
  if (literal_host || !port_text.empty()) {
    std::string probe = pattern.scheme_ + "://" + (literal_host ? host : std::string("h"));
    if (!port_text.empty()) probe.append(":").append(port_text);
    probe.push_back('/');
    const std::optional<Url> canonical = parse_url(probe);
    if (!canonical || !canonical->host) return std::nullopt;
    if (literal_host) host = *canonical->host;
    pattern.port_ = canonical->port;
  }
  pattern.hostname_ = WildcardPattern(std::move(host));
  return pattern;
}

UrlPattern::Input::Input(const Url& url)
    : scheme_(url.scheme),
      hostname_(url.host ? std::string_view(*url.host) : std::string_view()),
      port_(url.port),
      empty_label_(has_empty_label(hostname_)) {}

bool UrlPattern::test(const Input& input) const {
  return !input.empty_label_ && input.port_ == port_ && input.scheme_ == scheme_ &&
         hostname_.matches(input.hostname_);
}

bool UrlPattern::test(std::string_view address) const {
  const std::optional<Url> url = parse_url(address);
  return url && test(*url);
}

}  // namespace fw
