// Fuzz target for the URL parser and serializer. The whole input is parsed as
// an address; when it holds a line break, the text before the first one is
// also parsed as a base and the rest against it. Every address that parses
// must be idempotent, as the URL Standard has it: its serialization parses
// again (alone and against the same base) to the same record, with the same
// serialization and the same components, and the serialization is ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "framework/url.h"

namespace {

// The record's fields and its getters, in one text, so that two records are
// the same exactly when their texts are.
std::string describe(const fw::Url& url) {
  auto opt = [](const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "null"; };
  std::string out = "href \"" + url.href() + "\"\nscheme \"" + url.scheme + "\"\nusername \"" +
                    url.username + "\"\npassword \"" + url.password + "\"\nhost " + opt(url.host) +
                    "\nport " + (url.port ? std::to_string(*url.port) : std::string("null")) +
                    "\npath ";
  if (url.has_opaque_path) {
    out += "opaque \"" + url.opaque_path + "\"";
  } else {
    out += "[";
    for (const std::string& segment : url.path) out += "\"" + segment + "\",";
    out += "]";
  }
  out += "\nquery " + opt(url.query) + "\nfragment " + opt(url.fragment);
  out += "\nprotocol \"" + url.protocol() + "\"\nhost_port \"" + url.host_port() +
         "\"\nhostname \"" + url.hostname() + "\"\nport_text \"" + url.port_text() +
         "\"\npathname \"" + url.pathname() + "\"\nsearch \"" + url.search() + "\"\nhash \"" +
         url.hash() + "\"\norigin \"" + url.origin() + "\"";
  return out;
}

[[noreturn]] void fail(std::string_view what, const fw::Url& url, const std::string& again) {
  std::fprintf(stderr, "url_fuzz: %.*s\n-- first parse:\n%s\n-- parsed again:\n%s\n",
               static_cast<int>(what.size()), what.data(), describe(url).c_str(), again.c_str());
  std::abort();
}

// The serialization of url parses, against base when there is one, to the
// same address.
void check_reparse(const fw::Url& url, const fw::Url* base) {
  const std::string href = url.href();
  for (unsigned char c : href) {
    if (c >= 0x80) fail("the serialization is not ASCII", url, "(not parsed)");
  }
  const auto again = fw::parse_url(href, base);
  if (!again) {
    fail(base ? "the serialization fails against the base" : "the serialization fails", url,
         "(failure)");
  }
  const std::string before = describe(url), after = describe(*again);
  if (before != after) {
    fail(base ? "another address against the base" : "another address", url, after);
  }
}

void check(const fw::Url& url, const fw::Url* base) {
  check_reparse(url, nullptr);
  if (base) check_reparse(url, base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto url = fw::parse_url(input)) check(*url, nullptr);

  const std::size_t nl = input.find('\n');
  if (nl == std::string_view::npos) return 0;
  const auto base = fw::parse_url(input.substr(0, nl));
  if (!base) return 0;
  if (const auto url = fw::parse_url(input.substr(nl + 1), &*base)) check(*url, &*base);
  return 0;
}
