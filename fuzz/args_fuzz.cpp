// Fuzzes the command bridge's argument readers with arbitrary argument
// records and byte bodies: every reader either gives a value of its type or
// the bridge's argument text, and every call is answered exactly once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/args.h"
#include "framework/bridge.h"

namespace {

using json = nlohmann::json;

void check_text(const fw::Error& error, std::string_view key) {
  std::string head = "invalid args `" + std::string(key) + "` for command `";
  if (error.text().rfind(head, 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool bytes = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  int answers = 0;
  {
    fw::CommandCall call;
    call.name = "fuzzed_command";
    if (bytes) {
      call.args = std::vector<std::uint8_t>(rest.begin(), rest.end());
    } else {
      json parsed = json::parse(rest, nullptr, false);
      if (parsed.is_discarded()) return 0;
      call.args = std::move(parsed);
    }
    call.reply = fw::Reply([&answers](bool, const json&) { ++answers; });

    const std::string keys[] = {"text",  "lang", "rate",
                                "total", "",     std::string(rest.substr(0, 8))};
    for (const auto& key : keys) {
      if (auto s = fw::command_string_arg(call, key); !s) check_text(s.error(), key);
      if (auto s = fw::command_opt_string_arg(call, key); !s) check_text(s.error(), key);
      if (auto n = fw::command_opt_number_arg(call, key); !n) check_text(n.error(), key);
      const json* value = fw::json_get(call, key);
      if (bytes && value) std::abort();
      if (auto u = fw::command_opt_u64_arg(call, key, value); !u) check_text(u.error(), key);
    }
    call.reply.ok(nullptr);
  }
  if (answers != 1) std::abort();
  return 0;
}
