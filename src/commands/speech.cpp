// The speech commands: tts_available, tts_speak and tts_stop, and the child
// processes they start ("which" to find the speech client, "spd-say" to
// cancel and to speak). Every child is started from an argument vector with
// posix_spawn, never through a shell.
#include "src/commands/speech.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <limits>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "framework/args.h"
#include "src/commands/args_ok.h"
#include "src/process.h"

namespace kavro {
namespace {

constexpr std::string_view kSpeechClient = "spd-say";
// The most characters (Unicode scalar values) of one text that are spoken.
constexpr std::size_t kMaxSpokenChars = 400;

// Speech in progress stops; whether the client managed that is not looked at.
void cancel_speech(const std::string& backend) {
  (void)run_process({backend, "-C"}, ChildOutput::Inherit);
}

// The first `max_chars` characters of UTF-8 text: the cut falls before the
// lead byte of the first character past the limit, never inside one.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == max_chars) return text.substr(0, i);
    ++chars;
  }
  return text;
}

// Whether nothing but Unicode white space is in the text (JSON texts are
// always UTF-8).
bool is_blank(std::string_view text) {
  return common::trim_whitespace(text).empty();
}

// A JSON number as a 32-bit float; magnitudes beyond its range become
// infinities (a plain conversion of those would be undefined).
float to_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The client's rate argument: the rate bounded to 0.1 .. 2.0, as the percent
// off normal speed, -90 .. 100. Computed in floats; std::round takes halves
// away from zero.
int rate_percent(float rate) {
  const float bounded = std::min(2.0f, std::max(0.1f, rate));
  return static_cast<int>(std::round((bounded - 1.0f) * 100.0f));
}

// The client's language: the tag's part before the first "-" or "_".
std::string language_of(std::string_view tag) {
  return std::string(tag.substr(0, tag.find_first_of("-_")));
}

// The probe result of tts_available, kept for the life of the process.
// Touched only on the GTK thread, so it needs no lock.
struct ProbeCache {
  bool probed = false;
  bool available = false;
};
ProbeCache tts_probe_cache;

}  // namespace

std::optional<std::string> find_tts_backend() {
  auto found = run_process({"which", std::string(kSpeechClient)}, ChildOutput::Discard);
  if (found && *found) return std::string(kSpeechClient);
  return std::nullopt;
}

void tts_available(fw::CommandCall&& call) {
  if (!tts_probe_cache.probed) {
    tts_probe_cache.available = find_tts_backend().has_value();
    tts_probe_cache.probed = true;
  }
  call.reply.ok(fw::bool_reply(tts_probe_cache.available));
}

void tts_speak(fw::CommandCall&& call) {
  const auto text = fw::command_string_arg(call, "text");
  const auto lang = fw::command_opt_string_arg(call, "lang");
  // The bridge's number reader gives its own text for a rate of any other
  // JSON type.
  const auto rate = fw::command_opt_number_arg(call, "rate");
  if (!args_ok_or_reply_error(call, text, lang, rate)) return;
  const float rate_value = rate->has_value() ? to_float(**rate) : 1.0f;

  // Looked for on every call: the client may have come or gone since the
  // first tts_available.
  const auto backend = find_tts_backend();
  if (!backend) {
    call.reply.error("no tts backend");
    return;
  }
  const std::string_view spoken = first_chars(*text, kMaxSpokenChars);
  if (is_blank(spoken)) {
    call.reply.ok(fw::null_reply());
    return;
  }
  // A new text always interrupts the one being spoken.
  cancel_speech(*backend);

  // "--" ends the options, so a text that begins with "-" is spoken as text.
  std::vector<std::string> args{*backend, "-r", std::to_string(rate_percent(rate_value))};
  if (lang->has_value()) {
    args.push_back("-l");
    args.push_back(language_of(**lang));
  }
  args.push_back("--");
  args.emplace_back(spoken);
  auto started = spawn_process(std::move(args), ChildOutput::Discard);
  if (!started) {
    call.reply.error(started.error());
    return;
  }
  call.reply.ok(fw::null_reply());
}

void tts_stop(fw::CommandCall&& call) {
  if (auto backend = find_tts_backend()) cancel_speech(*backend);
  call.reply.ok(fw::null_reply());
}

}  // namespace kavro
