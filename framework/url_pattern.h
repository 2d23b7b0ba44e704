// Remote origin patterns: the subset of URL patterns that a permission grant
// uses to name the web pages it admits ("https://app.example.com",
// "https://*.example.com"), and the wildcard text matcher behind their host
// part and behind window label globs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/url.h"

namespace fw {

// A text of fixed characters and "*" wildcards, matched against a whole
// string byte by byte (so case-sensitively); each "*" matches any run of
// characters, the empty run included. Every character other than "*" is
// literal. Matching allocates nothing.
class WildcardPattern {
 public:
  WildcardPattern() = default;  // the empty pattern: matches only ""
  explicit WildcardPattern(std::string text);

  bool matches(std::string_view subject) const;
  const std::string& text() const { return text_; }
  bool has_wildcard() const { return first_star_ != std::string::npos; }

 private:
  std::string text_;
  std::size_t first_star_ = std::string::npos;
  std::size_t last_star_ = std::string::npos;
};

// A compiled URL pattern of the form "scheme://host[:port][/]", matched as the
// URL Pattern standard matches the constructor string of that form:
// - protocol: exactly the scheme (one of http, https, ws, wss, ftp);
// - hostname: the host text, lower-cased, where "*" is a full wildcard that
//   also spans dots ("*.example.com" admits "a.b.example.com");
// - port: exactly the given port, and when none is given (or the scheme's
//   default is) exactly the empty port, i.e. only the default port;
// - username, password, pathname, search and hash: anything. A final "/" is
//   read as "any path" too, as the grants write it.
// Anything richer (named groups, regular expressions, explicit paths, queries,
// user names, IPv6 hosts) does not compile, so a grant can never be matched
// more loosely than its text reads.
//
// One deliberate narrowing: a page whose hostname has an empty label (".a.com",
// "a..com") matches no pattern. The standard's full wildcard would let
// "*.example.com" match the hostname ".example.com", and the URL parser does
// produce it ("https://.example.com/", also spelt "%2e" or with an ideographic
// full stop). No DNS name has an empty label, so no served page lives at such
// a host: refusing it closes a spelling trick and loses no real page. A final
// dot ("a.example.com.") is not an empty label in this sense; it is a distinct
// origin to a browser and is matched as written, so it only passes a pattern
// that spells it.
class UrlPattern {
 public:
  // Nothing when the text is not of the form above.
  static std::optional<UrlPattern> compile(std::string_view text);

  // The text the pattern was compiled from.
  const std::string& text() const { return text_; }

  // A parsed address prepared for testing against several patterns: the
  // parts they compare are taken out once. It refers to the Url, which must
  // outlive it.
  class Input {
   public:
    explicit Input(const Url& url);

   private:
    friend class UrlPattern;
    std::string_view scheme_;
    std::string_view hostname_;
    std::optional<std::uint16_t> port_;
    bool empty_label_ = false;
  };

  bool test(const Input& input) const;
  // Matches an already parsed address.
  bool test(const Url& url) const { return test(Input(url)); }
  // Parses the address first; an address that does not parse matches nothing.
  bool test(std::string_view address) const;

 private:
  UrlPattern() = default;

  std::string text_;
  std::string scheme_;
  WildcardPattern hostname_;
  std::optional<std::uint16_t> port_;  // none: the default port only
};

}  // namespace fw
