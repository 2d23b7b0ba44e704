// Google Benchmark: the command bridge's reading of a call's JSON text and
// the update chunk's base64 decoder, on the sizes an update stream sends
// (1 MiB of bytes, 1,398,104 base64 characters).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/call_json.h"
#include "src/base64.h"

namespace {

// Gives base64 text of the length that `bytes` bytes need, rounded up to whole groups of four:
// 1,024 gives 1026 / 3 * 4 = 1,368 characters. The text is never padded with '='. The fixed seed
// makes each run measure the same text.
std::string chunk_base64(std::size_t bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes / 3 * 4 + 4);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < (bytes + 2) / 3 * 4; ++i) {
    // Unsigned arithmetic wraps modulo 2^32 by definition. The index comes from bits 16 to 21,
    // since the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    out += kAlphabet[(x >> 16) & 63];
  }
  return out;
}

// The base64 alphabet has no quote or backslash, so the data goes into the JSON string unescaped.
std::string chunk_message(std::size_t bytes) {
  return R"({"c":"kavro_update_chunk","a":{"data":")" + chunk_base64(bytes) + "\"}}";
}

void BM_ReadCallJson_Chunk(benchmark::State& state) {
  // Built before the loop, so only the reading is timed.
  const std::string text = chunk_message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto value = fw::read_call_json(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadCallJson_Chunk)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// What the bridge did before: nlohmann's DOM parser on the whole text.
void BM_NlohmannParse_Chunk(benchmark::State& state) {
  const std::string text = chunk_message(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // With `false`, malformed text would give a discarded value instead of an exception.
    auto value = nlohmann::json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse_Chunk)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_ReadCallJson_Small(benchmark::State& state) {
  const std::string text = R"({"c":"kavro_app_ready","a":{}})";
  for (auto _ : state) {
    auto value = fw::read_call_json(text);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadCallJson_Small);

void BM_NlohmannParse_Small(benchmark::State& state) {
  // The same text as in BM_ReadCallJson_Small, so the two times compare directly.
  const std::string text = R"({"c":"kavro_app_ready","a":{}})";
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_NlohmannParse_Small);

void BM_DecodeBase64_Chunk(benchmark::State& state) {
  const std::string text = chunk_base64(1 << 20);
  for (auto _ : state) {
    auto bytes = kavro::decode_base64_lenient(text);
    benchmark::DoNotOptimize(bytes);
  }
  // The rate counts base64 characters read, not bytes decoded.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeBase64_Chunk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
