// The speech commands through the program's dispatcher, with a recording
// stand-in for the speech client "spd-say" and the real "which" on a PATH
// that holds nothing else: the exact command lines, the rate and language
// arguments, the 400-character cut, blank texts, start failures, and that
// the speak process is neither waited for nor left behind as a zombie.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/bridge.h"
#include "src/commands/dispatch.h"
#include "tests/unit/env_guard.h"
#include "tests/unit/temp_dir.h"

namespace {

using json = nlohmann::json;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

struct Answer {
  std::optional<bool> ok;
  json value;
  int count = 0;
};

// Calls a command through the dispatcher and returns its answer.
Answer call(const std::string& name, json args) {
  Answer answer;
  fw::CommandCall c;
  c.name = name;
  c.args = std::move(args);
  c.reply = fw::Reply([&answer](bool ok, const json& value) {
    answer.ok = ok;
    answer.value = value;
    ++answer.count;
  });
  EXPECT_TRUE(kavro::invoke_handler(std::move(c))) << name;
  EXPECT_EQ(answer.count, 1) << name;
  return answer;
}

// The stand-in appends each command line to spd-say.calls (argument count,
// then each argument, all NUL-terminated; written with one append). A speak
// line (first argument "-r") then runs `on_speak`.
constexpr std::string_view kStandIn = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
here=$(dirname "$0")
tmp=$(mktemp "$here/.record.XXXXXX") || exit 125
{
  printf '%s\0' "$#"
  for arg in "$@"; do printf '%s\0' "$arg"; done
} >"$tmp"
cat "$tmp" >>"$here/spd-say.calls"
rm -f "$tmp"
if [ "$1" = "-r" ]; then
@ON_SPEAK@
fi
exit 0
)sh";

// The children of this process and their states (from /proc).
std::vector<std::pair<pid_t, char>> children() {
  std::vector<std::pair<pid_t, char>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "PID (COMM) STATE PPID ...": COMM may hold anything, so read after
    // the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = stat[close + 2];
    pid_t ppid = std::atoi(stat.c_str() + close + 4);
    if (ppid == getpid()) found.emplace_back(std::atoi(stat.c_str()), state);
  }
  return found;
}

// Runs the default main context (where the speak processes' child watches
// live) until `done` holds or ten seconds pass.
template <class F>
bool run_until(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SpeechTest : public kavro::testing::TempDirTest {
 protected:
  SpeechTest() : TempDirTest("speech-test") {}
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    // The real "which", alone on PATH with the stand-in when there is one.
    gchar* which = g_find_program_in_path("which");
    ASSERT_NE(which, nullptr) << "the tests need the program \"which\"";
    fs::create_symlink(fs::canonical(which), dir_ / "which");
    g_free(which);
    env_.set("PATH", dir_.string());
  }

  void TearDown() override {
    // Every speech process ends and is reaped before the next test.
    EXPECT_TRUE(run_until([] { return children().empty(); })) << "children left behind";
  }

  void install_client(std::string on_speak = ":", std::string_view script = kStandIn) {
    std::string text(script);
    text.replace(text.find("@ON_SPEAK@"), 10, on_speak);
    const auto path = dir_ / "spd-say";
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
  }

  // The stand-in's command lines so far.
  std::vector<Args> calls() const {
    std::ifstream in(dir_ / "spd-say.calls", std::ios::binary);
    std::vector<Args> out;
    std::string field;
    while (std::getline(in, field, '\0')) {
      Args args(std::stoul(field));
      for (auto& arg : args) std::getline(in, arg, '\0');
      out.push_back(std::move(args));
    }
    return out;
  }

  void forget_calls() { fs::remove(dir_ / "spd-say.calls"); }

  // Waits until the stand-in has recorded `count` command lines.
  std::vector<Args> wait_calls(std::size_t count) const {
    std::vector<Args> seen;
    run_until([&] {
      seen = calls();
      return seen.size() >= count;
    });
    return seen;
  }

  // Speaks `args` and returns the command lines that followed.
  std::vector<Args> speak(const json& args) {
    forget_calls();
    Answer answer = call("tts_speak", args);
    EXPECT_EQ(answer.ok, true) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    return wait_calls(2);
  }

  fs::path dir_ = temp_dir();
  EnvGuard env_;
};

TEST_F(SpeechTest, RateBecomesThePercentOffNormalSpeed) {
  install_client();
  struct Case {
    json rate;  // a discarded value: the key is left out
    std::string percent;
  };
  const Case cases[] = {
      {1, "0"},
      {1.5, "50"},
      {0.5, "-50"},
      {0, "-90"},
      {-0.5, "-90"},
      {-1e300, "-90"},
      {0.1, "-90"},
      {2, "100"},
      {3, "100"},
      {1e300, "100"},
      {json(json::value_t::discarded), "0"},
      {nullptr, "0"},
      // Halves go away from zero.
      {1.125, "13"},
      {0.875, "-13"},
      // Computed in 32-bit floats: in doubles these would be "-1" and "7".
      {0.995, "0"},
      {1.075, "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate.dump());
    json args = {{"text", "salam"}};
    if (!c.rate.is_discarded()) args["rate"] = c.rate;
    EXPECT_EQ(speak(args), (std::vector<Args>{{"-C"}, {"-r", c.percent, "--", "salam"}}));
  }
}

TEST_F(SpeechTest, RateOfAnotherTypeIsRefusedBeforeAnythingRuns) {
  install_client();
  struct Case {
    json rate;
    std::string reason;
  };
  const Case cases[] = {
      {"fast", "invalid type: string \"fast\", expected f64"},
      {true, "invalid type: boolean `true`, expected f64"},
      {json::array({1}), "invalid type: sequence, expected f64"},
      {json::object(), "invalid type: map, expected f64"},
  };
  for (const auto& c : cases) {
    Answer answer = call("tts_speak", {{"text", "salam"}, {"rate", c.rate}});
    EXPECT_EQ(answer.ok, false);
    EXPECT_EQ(answer.value, "invalid args `rate` for command `tts_speak`: " + c.reason);
  }
  EXPECT_EQ(calls(), std::vector<Args>{});
}

TEST_F(SpeechTest, LanguageIsTheTagUpToItsFirstSeparator) {
  install_client();
  struct Case {
    json lang;  // discarded: the key is left out
    Args language_args;
  };
  const Case cases[] = {
      {"fa-IR", {"-l", "fa"}},
      {"en_US", {"-l", "en"}},
      {"de", {"-l", "de"}},
      {"zh_Hant-TW", {"-l", "zh"}},
      {"-x", {"-l", ""}},
      {"", {"-l", ""}},
      {json(json::value_t::discarded), {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang.dump());
    json args = {{"text", "salam"}, {"rate", 1.5}};
    if (!c.lang.is_discarded()) args["lang"] = c.lang;
    Args want = {"-r", "50"};
    want.insert(want.end(), c.language_args.begin(), c.language_args.end());
    want.insert(want.end(), {"--", "salam"});
    EXPECT_EQ(speak(args), (std::vector<Args>{{"-C"}, want}));
  }
}

TEST_F(SpeechTest, TextIsCutToFourHundredCharactersAndPassedAsOneArgument) {
  install_client();
  std::string persian_399;
  for (int i = 0; i < 399; ++i) persian_399 += "س";  // two bytes each
  std::string blanks_399(399, ' ');
  struct Case {
    std::string name;
    std::string text;
    std::string spoken;
  };
  const Case cases[] = {
      // The 400th character takes four bytes and two UTF-16 units.
      {"persian", persian_399 + "😀" + persian_399 + "ب", persian_399 + "😀"},
      {"first then blanks", "س" + blanks_399 + "more", "س" + blanks_399},
      {"exactly 400", persian_399 + "‌", persian_399 + "‌"},
      {"option-like", "-r 100 --help", "-r 100 --help"},
      {"shell text", "$(touch x) `id` 'a' \"b\" ; | & * \\ \n",
       "$(touch x) `id` 'a' \"b\" ; | & * \\ \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto seen = speak({{"text", c.text}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (Args{"-r", "0", "--", c.spoken}));
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(SpeechTest, BlankTextStartsNothingButNeedsTheClient) {
  // Unicode white space of several kinds, and nothing else.
  const std::string blank = " \t\n\u00a0\u2003\u3000 ";
  Answer without = call("tts_speak", {{"text", blank}});
  EXPECT_EQ(without.ok, false);
  EXPECT_EQ(without.value, "no tts backend");
  EXPECT_EQ(call("tts_speak", {{"text", "salam"}}).value, "no tts backend");

  install_client();
  Answer with = call("tts_speak", {{"text", blank}});
  EXPECT_EQ(with.ok, true);
  EXPECT_EQ(with.value, nullptr);
  // Once every child has ended, only the line of a later real text is there.
  EXPECT_EQ(speak({{"text", blank + "x"}}),
            (std::vector<Args>{{"-C"}, {"-r", "0", "--", blank + "x"}}));
  ASSERT_TRUE(run_until([] { return children().empty(); }));
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(SpeechTest, StopCancelsOnlyWhenTheClientIsThere) {
  Answer without = call("tts_stop", json::object());
  EXPECT_EQ(without.ok, true);
  EXPECT_EQ(without.value, nullptr);
  EXPECT_EQ(calls(), std::vector<Args>{});

  install_client();
  Answer with = call("tts_stop", json::object());
  EXPECT_EQ(with.ok, true);
  EXPECT_EQ(with.value, nullptr);
  // Waited for: the line is there when the call returns.
  EXPECT_EQ(calls(), std::vector<Args>{{"-C"}});
}

TEST_F(SpeechTest, SpeakReturnsWhileTheSpeechRunsAndTheProcessIsReaped) {
  // The speak line waits for the test to let it go (ten seconds at most),
  // then marks that it ended.
  install_client(
      "  i=0\n"
      "  while [ ! -e \"$here/release\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done\n"
      "  : >\"$here/ended\"");
  Answer answer = call("tts_speak", {{"text", "salam"}});
  EXPECT_EQ(answer.ok, true);
  EXPECT_FALSE(fs::exists(dir_ / "ended")) << "the call waited for the speech to end";
  ASSERT_EQ(wait_calls(2).size(), 2u);
  std::ofstream(dir_ / "release").flush();
  ASSERT_TRUE(run_until([&] { return fs::exists(dir_ / "ended"); }));
  // Neither running nor a zombie once the main context has run.
  EXPECT_TRUE(run_until([] { return children().empty(); }));
  EXPECT_EQ(children(), (std::vector<std::pair<pid_t, char>>{}));
}

TEST_F(SpeechTest, TheClientGetsOnlyItsStandardStreams) {
  // A descriptor of ours that is not close-on-exec must not reach the child.
  const int ours = open("/dev/null", O_RDONLY);
  ASSERT_GE(ours, 3);
  // Each call writes where its standard output and error go and whether it
  // has our descriptor, to streams-C (cancel) or streams-r (speak).
  std::string script = R"sh(#!/bin/sh
PATH=/usr/bin:/bin
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
if [ -e /proc/$$/fd/@FD@ ]; then fd=leaked; else fd=closed; fi
printf '%s\n%s\n%s\n' "$out" "$err" "$fd" >"$(dirname "$0")/streams$1"
: @ON_SPEAK@
)sh";
  script.replace(script.find("@FD@"), 4, std::to_string(ours));
  install_client(":", script);
  EXPECT_EQ(call("tts_speak", {{"text", "salam"}}).value, nullptr);
  close(ours);
  ASSERT_TRUE(run_until([&] { return fs::exists(dir_ / "streams-r"); }));
  auto lines = [&](const char* name) {
    std::ifstream in(dir_ / name);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  std::error_code ec;
  const std::string our_out = fs::read_symlink("/proc/self/fd/1", ec).string();
  const std::string our_err = fs::read_symlink("/proc/self/fd/2", ec).string();
  // The cancel is waited for and shares our output; the speech does not.
  EXPECT_EQ(lines("streams-C"), (std::vector<std::string>{our_out, our_err, "closed"}));
  EXPECT_EQ(lines("streams-r"), (std::vector<std::string>{"/dev/null", "/dev/null", "closed"}));
}

TEST_F(SpeechTest, ASpeakProcessThatCannotStartGivesTheErrorText) {
  // "which" finds it, but its interpreter is missing: the start fails with
  // ENOENT (the cancel fails the same way, which is ignored).
  install_client(":", "#!/nonexistent/interpreter\n@ON_SPEAK@\n");
  Answer answer = call("tts_speak", {{"text", "salam"}});
  EXPECT_EQ(answer.ok, false);
  EXPECT_EQ(answer.value, std::generic_category().message(ENOENT));
}

// The only test that calls tts_available: its first call in the process
// runs the probe, and the answer is kept for the life of the process.
TEST_F(SpeechTest, AvailabilityIsProbedOnceWhileSpeakLooksEveryTime) {
  EXPECT_EQ(call("tts_available", json::object()).value, false);
  install_client();
  EXPECT_EQ(call("tts_available", json::object()).value, false);
  EXPECT_EQ(speak({{"text", "salam"}}), (std::vector<Args>{{"-C"}, {"-r", "0", "--", "salam"}}));
  EXPECT_EQ(call("tts_available", json::object()).value, false);
}

}  // namespace
