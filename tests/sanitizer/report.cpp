// Reading and judging sanitizer reports (see report.h).
#include "tests/sanitizer/report.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sanitizer {
namespace {

// The views point into `text`, so they hold only while its buffer lives. A closing newline adds no
// empty last line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    // Without a newline the rest is the last line. npos + 1 would wrap to 0 and yield the same
    // text again, so the loop would never end.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The GLib main loop running a callback: what lies above such a frame started
// the loop, what lies below it was called from the loop.
bool is_event_loop(std::string_view frame) {
  for (std::string_view name :
       {" in g_main_context_dispatch", " in g_main_dispatch", " in g_main_context_iterate",
        " in g_main_loop_run", " in g_main_context_iteration", " in gtk_main"}) {
    auto at = frame.find(name);
    if (at == std::string_view::npos) continue;
    auto end = at + name.size();
    // The name must end here, so " in gtk_main_quit" does not pass for " in gtk_main".
    if (end == frame.size() || frame[end] == ' ' || frame[end] == '(') return true;
  }
  return false;
}

// The allocation itself: the sanitizer's interceptors, operator new, the
// standard library's templates inlined into their caller, and GLib's
// allocation functions.
bool is_allocator(std::string_view frame) {
  if (contains(frame, "libsanitizer/") || contains(frame, " in __interceptor_") ||
      contains(frame, " in operator new") || contains(frame, "/usr/include/c++/") ||
      contains(frame, "libstdc++.so")) {
    return true;
  }
  // The g_ names below count only in frames of GLib's own library; they are prefixes, so " in
  // g_malloc" covers g_malloc0 too.
  if (!contains(frame, "libglib-2.0.so")) return false;
  for (std::string_view name : {" in g_malloc", " in g_realloc", " in g_try_", " in g_slice_",
                                " in g_strdup", " in g_strndup", " in g_memdup"}) {
    if (contains(frame, name)) return true;
  }
  return false;
}

// Lines that always mean a fault, whatever else the report holds.
constexpr std::string_view kFaults[] = {
    "ERROR: AddressSanitizer",
    "runtime error:",
    "ERROR: UndefinedBehaviorSanitizer",
    "DEADLYSIGNAL",
    "CHECK failed",
    "Tracer caught signal",
    "LeakSanitizer has encountered a fatal error",
};
// Kept out of kFaults because this heading alone decides nothing: judge() then weighs each leak by
// its stack.
constexpr std::string_view kLeakReport = "ERROR: LeakSanitizer: detected memory leaks";

}  // namespace

// The added "/" keeps root "/src/app" from matching "/src/app-old/x.cpp". An empty root is
// skipped, since a bare "/" would match nearly any path.
bool OwnCode::is_ours(std::string_view frame) const {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
    return !root.empty() && contains(frame, root + "/");
  });
}

bool leak_is_ours(const Leak& leak, const OwnCode& own) {
  if (leak.heading.starts_with("Indirect")) {
    for (const auto& frame : leak.frames) {
      if (!is_allocator(frame)) return own.is_ours(frame);
    }
    // A stack that is empty or holds allocator frames only names no owner and counts as foreign.
    return false;
  }
  for (const auto& frame : leak.frames) {
    // Tested before ownership, walking outward from the allocation: with malloc, a library
    // function, g_main_dispatch and our main(), the walk stops at the dispatch and never reaches
    // main().
    if (is_event_loop(frame)) return false;
    if (own.is_ours(frame)) return true;
  }
  return false;
}

std::vector<Leak> parse_leaks(std::string_view report) {
  std::vector<Leak> out;
  Leak* current = nullptr;
  for (auto raw : lines_of(report)) {
    auto line = trim(raw);
    if (line.starts_with("Direct leak of ") || line.starts_with("Indirect leak of ")) {
      // A later emplace_back may move the elements, but `current` is set anew by that same call,
      // so it never dangles.
      current = &out.emplace_back(Leak{std::string(line), {}});
    } else if (current != nullptr && line.starts_with("#")) {
      current->frames.emplace_back(line);
    } else {
      // Any other line, a blank one included, closes the stack; "#" lines after it are dropped
      // until the next heading.
      current = nullptr;
    }
  }
  return out;
}

Judgement judge(std::string_view report, const OwnCode& own) {
  Judgement j;
  for (auto line : lines_of(report)) {
    for (auto fault : kFaults) {
      if (contains(line, fault)) {
        j.fault = true;
        j.why.emplace_back(trim(line));
        // One reason a line, even when several marks match it.
        break;
      }
    }
  }
  const bool leak_report = contains(report, kLeakReport);
  if (leak_report) {
    for (const auto& leak : parse_leaks(report)) {
      if (leak_is_ours(leak, own)) {
        j.fault = true;
        std::string where;
        for (const auto& frame : leak.frames) {
          // The innermost frame of ours is named; for a direct leak it is the one that decided.
          if (own.is_ours(frame)) {
            where = frame;
            break;
          }
        }
        j.why.push_back("leak of ours: " + leak.heading + " " + where);
      } else {
        ++j.foreign_leaks;
      }
    }
  }
  // Something was written that is neither an error nor a leak list.
  if (!j.fault && !leak_report && !trim(report).empty()) {
    // Text with no known mark fails rather than passing unread; an empty report is no fault.
    j.fault = true;
    j.why.emplace_back("a sanitizer report that is not a leak list");
  }
  return j;
}

// Gives only the headline of each report, not its stack.
std::vector<std::string> ubsan_reports(std::string_view output) {
  std::vector<std::string> out;
  for (auto line : lines_of(output)) {
    if (contains(line, ": runtime error: ") ||
        contains(line, "ERROR: UndefinedBehaviorSanitizer")) {
      out.emplace_back(trim(line));
    }
  }
  return out;
}

std::vector<std::filesystem::path> report_files(const std::filesystem::path& prefix) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // The dot belongs to the match: "report.12" is taken, "reports.12" is not.
  const std::string stem = prefix.filename().string() + ".";
  // With `ec`, a directory that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path(), ec)) {
    if (entry.path().filename().string().starts_with(stem)) out.push_back(entry.path());
  }
  // Directory order is unspecified. This sorts as text, so "report.10" comes before "report.9".
  std::sort(out.begin(), out.end());
  return out;
}

const OwnCode& this_build() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const OwnCode own{{KAVRO_SOURCE_DIR, KAVRO_BINARY_DIR}};
  return own;
}

}  // namespace sanitizer
