// sanitizer_canary MODE: a program with faults on purpose, built only in the
// sanitized configuration, to show that the sanitizers' reports are caught
// and fail the test: "use-after-free", "signed-overflow" and "leak" each
// make one such fault; "clean" makes none.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Read through a volatile pointer so that the compiler keeps the read.
__attribute__((noinline)) int use_after_free() {
  auto owner = std::make_unique<int>(7);
  int* volatile alias = owner.get();
  owner.reset();
  return *alias;
}

__attribute__((noinline)) int signed_overflow(int step) {
  volatile int big = INT_MAX;
  return big + step;
}

void* volatile sink = nullptr;

__attribute__((noinline)) void leak() {
  sink = std::malloc(64);
  sink = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "use-after-free") == 0) return use_after_free() == 7 ? 0 : 3;
  if (std::strcmp(mode, "signed-overflow") == 0) return signed_overflow(argc - 1) < 0 ? 0 : 3;
  if (std::strcmp(mode, "leak") == 0) {
    leak();
    return 0;
  }
  if (std::strcmp(mode, "clean") == 0) return 0;
  std::fprintf(stderr, "usage: sanitizer_canary use-after-free|signed-overflow|leak|clean\n");
  return 2;
}
