// Cost of the command access test of one page call on the shell's 112-entry
// table, and of building the application context, whose largest part is
// compiling the tables' 1,344 label and 336 origin patterns.
#include <benchmark/benchmark.h>

#include <string>

#include "build_config.h"
#include "framework/acl.h"
#include "manifest/context.h"
#include "manifest/permissions.h"

namespace {

const fw::CommandAccess& tables() {
  static const fw::CommandAccess access = *kavro::manifest::command_access();
  return access;
}

const std::string& service_page() {
  static const std::string address =
      "https://" + std::string(kavro::build::service_host) + "/app/quillet?standalone=1&sv=1.0.0.2";
  return address;
}

// A remote call admitted by two grants, the page address already parsed by
// the bridge.
void BM_AllowedRemoteParsed(benchmark::State& state) {
  const fw::Url page = *fw::parse_url(service_page());
  for (auto _ : state) {
    auto result =
        fw::check_command_access(tables(), "plugin:window|is_maximized", "main", "main", page);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AllowedRemoteParsed);

// The same call with the address parsed inside the test.
void BM_AllowedRemoteAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto result = fw::check_command_access(tables(), "plugin:window|is_maximized", "main", "main",
                                           service_page());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AllowedRemoteAddress);

void BM_AllowedEmbedded(benchmark::State& state) {
  for (auto _ : state) {
    auto result =
        fw::check_command_access(tables(), "tts_speak", "main", "main", fw::embedded_pages);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AllowedEmbedded);

// A window opened under the default label: every grant's labels are tried.
void BM_RefusedByLabel(benchmark::State& state) {
  const fw::Url page = *fw::parse_url(service_page());
  for (auto _ : state) {
    auto result = fw::check_command_access(tables(), "tts_speak", "kavro-game", "kavro-game", page);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RefusedByLabel);

void BM_RefusedUnknownName(benchmark::State& state) {
  const fw::Url page = *fw::parse_url(service_page());
  for (auto _ : state) {
    auto result =
        fw::check_command_access(tables(), "plugin:window|set_size", "main", "main", page);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RefusedUnknownName);

void BM_AppContextWithTables(benchmark::State& state) {
  for (auto _ : state) {
    auto context = kavro::manifest::app_context(kavro::manifest::compiled_assets());
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_AppContextWithTables)->Unit(benchmark::kMicrosecond);

void BM_CommandAccessTables(benchmark::State& state) {
  for (auto _ : state) {
    auto access = kavro::manifest::command_access();
    benchmark::DoNotOptimize(access);
  }
}
BENCHMARK(BM_CommandAccessTables)->Unit(benchmark::kMicrosecond);

void BM_PermissionManifests(benchmark::State& state) {
  for (auto _ : state) {
    auto manifests = kavro::manifest::permission_manifests();
    benchmark::DoNotOptimize(manifests);
  }
}
BENCHMARK(BM_PermissionManifests)->Unit(benchmark::kMicrosecond);

}  // namespace
