// bench_view: what the in-process bridge benchmarks (bridge_bench,
// update_bench) share: a run of a bench page in a web view and how it ends,
// the application context built as the shell builds it, the shell's main
// window and a bare WebKit window that each load the bench page, and a
// private XDG tree.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace bench {

struct Turns;

// One run of a bench page: how it ended, and what ends it. The page puts its
// outcome in its title: "done ..." or "failed WHY".
struct ViewRun {
  const char* name = "";
  std::optional<std::string> outcome;  // the page title: "done ..." or "failed ..."
  std::optional<std::string> failure;  // set by the bench itself (timeout, crash, load error)
  guint deadline_source = 0;
  guint deadline_seconds = 0;
  fw::App* app = nullptr;         // framework run: the application whose loop runs
  GMainLoop* loop = nullptr;      // bare run: the plain loop
  WebKitWebView* view = nullptr;  // the view the page is in, once it is made
  Turns* turns = nullptr;         // set while the run takes turns with another

  ViewRun() = default;
  ViewRun(const ViewRun&) = delete;
  ViewRun& operator=(const ViewRun&) = delete;
  virtual ~ViewRun() = default;

  bool finished() const { return outcome || failure; }
  // Ends the run's loop; its timers go first.
  void finish();
  void fail(std::string why);
  // Said after "no outcome within N s" when the deadline passes.
  virtual std::string deadline_note() const { return {}; }

 protected:
  // The run's own timers, removed when it finishes.
  virtual void stop_timers() {}
};

// Loads `page` into a view, with `base` as its address, and watches it on
// behalf of `run`.
void watch_and_load(WebKitWebView* view, ViewRun& run, const std::string& page,
                    std::string_view base);

// The shell builds its context on a thread with a large stack (deep
// generated code); so do the benchmarks.
fw::Result<fw::AppContext> build_context();

// Sets WebKit's rendering up as the shell does (before GLib reads the
// environment) and builds the application with the shell's context, `handler`
// and `setup`; on failure says so on stderr after "NAME: " and gives the exit
// status: 1, or 77 when there is no display.
std::expected<std::unique_ptr<fw::App>, int> build_app(const char* name, fw::CommandHandler handler,
                                                       fw::App::SetupFn setup);

// The shell's main window (label "main", the shell's page script for
// `address`) loading `page` from memory on behalf of `run`.
std::expected<void, std::string> open_main_window(fw::App& app, ViewRun& run,
                                                  const std::string& title,
                                                  std::string_view address,
                                                  const std::string& page);

// Runs the application's loop until `run` finishes or `deadline_seconds` pass.
void run_app(fw::App& app, ViewRun& run, guint deadline_seconds);

// A window with a bare web view on WebKit's default context whose script
// message handler "x" (with reply) is `on_message` (data: `run`); runs a plain
// loop on it until `run` finishes or `deadline_seconds` pass.
void run_bare_view(ViewRun& run, const char* title, GCallback on_message, const std::string& page,
                   std::string_view base, guint deadline_seconds);

// Two runs taking turns in the application's loop: the shell's main window
// (opened with open_main_window) and a bare window, both loaded at once,
// run their pages' rounds alternately, shell first: round 0 in each, then
// round 1 in each, and so on, so that both sides see the same machine. The
// page of each defines window.benchRound(k), which runs round k and then
// sets the page's title to "round K" ("failed WHY" when it cannot), and
// window.benchReport(), which sets it to "done ..." with the page's figures.
// A page first sets its title to "ready". `on_round` is told before each
// round starts. Ends the loop once both runs are finished, one failed, or
// `deadline_seconds` passed.
struct Turns {
  ViewRun* runs[2] = {nullptr, nullptr};
  int rounds = 0;
  int step = 0;  // round step / 2 of run step % 2 is running or next
  bool ready[2] = {false, false};
  bool ended = false;
  fw::App* app = nullptr;
  void (*on_round)(ViewRun& run, int round) = nullptr;

  void page_said(ViewRun& run, std::string_view title);
  void run_ended();

 private:
  void next();
};

void run_by_turns(fw::App& app, ViewRun& shell, ViewRun& bare, GCallback on_bare_message,
                  const char* bare_title, const std::string& bare_page, std::string_view base,
                  int rounds, void (*on_round)(ViewRun&, int), guint deadline_seconds);

double median_of(std::vector<double> values);

// A private tree of the directories `names` (set in the environment to it),
// made under a fresh temporary directory from `name_template`, removed at exit.
class ScratchDirs {
 public:
  ScratchDirs(const char* name_template, std::initializer_list<const char*> names);
  ScratchDirs(const ScratchDirs&) = delete;
  ScratchDirs& operator=(const ScratchDirs&) = delete;
  ~ScratchDirs();
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace bench
