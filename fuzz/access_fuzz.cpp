// Fuzz target for the command access test. The input is up to four lines:
// command name, window label, web-view label and, when present, the calling
// page's address (without a fourth line the page is an embedded one). The
// answer on the shell's tables is compared with a plain restatement of what
// the capability grants, for both address forms. The same fields also drive
// the wildcard matcher (against a dynamic-programming matcher) and the
// origin pattern compiler.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "framework/acl.h"
#include "framework/url.h"
#include "framework/url_pattern.h"
#include "manifest/permissions.h"

namespace {

const fw::CommandAccess& tables() {
  static const fw::CommandAccess access = *kavro::manifest::command_access();
  return access;
}

const std::set<std::string, std::less<>>& allowed_names() {
  static const auto names = [] {
    const std::vector<std::string> list = kavro::manifest::allowed_commands();
    return std::set<std::string, std::less<>>(list.begin(), list.end());
  }();
  return names;
}

// The grants' meaning, written out: bit 0 embedded pages; bits 1 to 3 https
// on the default port at the service host, the sibling host, and any host
// that ends in "." + the service domain and has no empty label.
std::uint64_t expected_mask(std::string_view command, std::string_view window, bool embedded,
                            std::string_view address) {
  if (!allowed_names().contains(command)) return 0;
  if (window != "main" && !window.starts_with("kavro-vantor-") && !window.starts_with("private-")) {
    return 0;
  }
  if (embedded) return 1;
  const auto url = fw::parse_url(address);
  if (!url || url->scheme != "https" || url->port || !url->host) return 0;
  const std::string& host = *url->host;
  if (host.starts_with('.') || host.find("..") != std::string::npos) return 0;
  std::uint64_t mask = 0;
  if (host == kavro::build::service_host) mask |= 2;
  if (host == kavro::build::sibling_host) mask |= 4;
  if (host.ends_with("." + std::string(kavro::build::service_domain))) mask |= 8;
  return mask;
}

// Whole-text match where "*" is any run, by dynamic programming.
bool reference_glob(std::string_view pattern, std::string_view subject) {
  std::vector<char> row(subject.size() + 1, 0), next(subject.size() + 1, 0);
  row[0] = 1;
  for (std::size_t j = 1; j <= subject.size(); ++j) row[j] = 0;
  for (char p : pattern) {
    if (p == '*') {
      next[0] = row[0];
      for (std::size_t j = 1; j <= subject.size(); ++j) next[j] = row[j] || next[j - 1];
    } else {
      next[0] = 0;
      for (std::size_t j = 1; j <= subject.size(); ++j) next[j] = row[j - 1] && subject[j - 1] == p;
    }
    row.swap(next);
  }
  return row[subject.size()] != 0;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields;
  std::string_view rest = input;
  while (fields.size() < 3) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  fields.push_back(rest);
  const bool embedded = fields.size() < 4;
  fields.resize(4);
  const std::string_view command = fields[0], window = fields[1], webview = fields[2],
                         address = fields[3];

  // The access test against the restatement, in both address forms.
  const std::uint64_t expected = expected_mask(command, window, embedded, address);
  if (embedded) {
    const auto result =
        fw::check_command_access(tables(), command, window, webview, fw::embedded_pages);
    check(result.mask() == expected);
  } else {
    const auto result = fw::check_command_access(tables(), command, window, webview, address);
    check(result.mask() == expected);
    if (const auto url = fw::parse_url(address)) {
      const auto parsed = fw::check_command_access(tables(), command, window, webview, *url);
      check(parsed.mask() == expected);
      std::size_t seen = 0;
      const auto* grants = tables().allowed.find(command);
      for (const fw::CommandGrant& grant : parsed) {
        check(grants != nullptr && &grant >= grants->data() && &grant < grants->data() + 4);
        ++seen;
      }
      check(seen == parsed.size());
    }
  }

  // The wildcard matcher against the reference, on short texts.
  if (window.size() <= 64 && webview.size() <= 256) {
    check(fw::WildcardPattern(std::string(window)).matches(webview) ==
          reference_glob(window, webview));
  }

  // Any text either compiles to a pattern that keeps it, or does not.
  if (const auto pattern = fw::UrlPattern::compile(command)) {
    check(pattern->text() == command);
    (void)pattern->test(address);
  }
  return 0;
}
