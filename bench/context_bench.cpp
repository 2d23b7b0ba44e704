// Construction time of the compiled-in application context.
#include <benchmark/benchmark.h>

#include "manifest/context.h"

namespace {

void BM_AppContext(benchmark::State& state) {
  for (auto _ : state) {
    auto ctx = kavro::manifest::app_context(kavro::manifest::compiled_assets());
    benchmark::DoNotOptimize(ctx);
  }
}
BENCHMARK(BM_AppContext)->Unit(benchmark::kMicrosecond);

// A lookup of the placeholder page, decompressed anew each time.
void BM_PlaceholderPageLookup(benchmark::State& state) {
  const fw::AssetTable assets = kavro::manifest::compiled_assets();
  for (auto _ : state) {
    auto page = assets.get("/index.html");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_PlaceholderPageLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
