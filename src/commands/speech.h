// The speech commands: the page's text goes to the desktop's speech
// dispatcher through its command-line client, started as a child process.
#pragma once

#include <optional>
#include <string>

#include "framework/bridge.h"

namespace kavro {

// The speech client when it is on the search path ("spd-say"), or nothing.
// Runs "which" and waits for it, so it blocks the calling thread briefly.
std::optional<std::string> find_tts_backend();

// The three inline commands. They run on the GTK thread, where the bridge
// delivers the call: tts_available keeps its probe result there, and the
// probe and the cancel command are waited for there.
void tts_available(fw::CommandCall&& call);
void tts_speak(fw::CommandCall&& call);
void tts_stop(fw::CommandCall&& call);

}  // namespace kavro
