// The one-shot answer channel of a page call, and the counts of calls that
// were never answered or were answered more than once.
#include <atomic>
#include <cstdio>

#include "framework/bridge.h"

namespace fw {
namespace {

using json = nlohmann::json;

std::atomic<std::uint64_t> g_unanswered{0};
std::atomic<std::uint64_t> g_answered_twice{0};

}  // namespace

Reply::~Reply() {
  if (!sink_) return;
  // A call dropped without an answer would leave the page's promise pending
  // for ever: count it, say so, and answer so the page is not left waiting.
  g_unanswered.fetch_add(1);
  std::fputs("command bridge: a call ended without an answer\n", stderr);
  send(false, json("the command ended without an answer"));
}

void Reply::send(bool ok, const json& value) {
  if (!sink_) {
    g_answered_twice.fetch_add(1);
    std::fputs("command bridge: a call was answered twice; the second answer is dropped\n", stderr);
    return;
  }
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(ok, value);
}

std::uint64_t Reply::unanswered_count() {
  return g_unanswered.load();
}
std::uint64_t Reply::answered_twice_count() {
  return g_answered_twice.load();
}

}  // namespace fw
