// Writes the seed inputs of url_fuzz from the URL Standard's shared test file
// (tests/data/url/urltestdata.json): one file per case, the input alone when
// the case has no base, else the base, a line break and the input, as
// url_fuzz reads them. Usage: url_fuzz_seeds TESTDATA.json OUTPUT-DIRECTORY
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "tests/unit/url_testdata.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: url_fuzz_seeds TESTDATA.json OUTPUT-DIRECTORY\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  const std::filesystem::path out = argv[2];
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "url_fuzz_seeds: cannot read %s\n", path.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto data =
      nlohmann::json::parse(kavro::test::replace_lone_surrogates(text), nullptr, false);
  if (!data.is_array()) {
    std::fprintf(stderr, "url_fuzz_seeds: %s is not a JSON array\n", path.c_str());
    return 1;
  }
  // Seeds of an older test file must not stay behind.
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "url_fuzz_seeds: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  int written = 0;
  for (const auto& test : data) {
    if (!test.is_object() || !test.contains("input") || !test["input"].is_string()) continue;
    std::string seed = test["input"].get<std::string>();
    if (const auto base = test.find("base"); base != test.end() && base->is_string()) {
      seed = base->get<std::string>() + "\n" + seed;
    }
    const auto name = out / ("case-" + std::to_string(++written));
    std::ofstream seed_file(name, std::ios::binary);
    seed_file << seed;
    if (!seed_file) {
      std::fprintf(stderr, "url_fuzz_seeds: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  if (written < 500) {
    std::fprintf(stderr, "url_fuzz_seeds: only %d cases in %s; the file looks truncated\n", written,
                 path.c_str());
    return 1;
  }
  std::printf("url_fuzz_seeds: %d seeds in %s\n", written, out.c_str());
  return 0;
}
