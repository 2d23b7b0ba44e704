// The judgement of sanitizer reports: which leaks are ours (a frame of our
// code below the event loop), which are the system libraries' own, and that
// every error report is a fault.
#include <gtest/gtest.h>

#include <string>

#include "tests/sanitizer/report.h"

namespace {

// Builds sanitizer reports from ready-made stack frames and checks what sanitizer::judge makes of
// them: whether there is a fault, how many leaks are foreign, and the reasons given. Each stack is
// a concatenation of the frame constants, innermost call first, wrapped by leak_report. The two
// roots here are the source and the build directory, so a frame can be recognised by its source
// file or by its module. The joined stacks may repeat a frame number, so the expected verdicts
// rest on the order of the lines.
const sanitizer::OwnCode kOwn{{"/src/kavro", "/build/kavro"}};

// A leak report as LeakSanitizer writes it, with one block of these frames.
std::string leak_report(const std::string& frames, const char* kind = "Direct") {
  // The frames must bring their own line ends; the empty line after them closes the block. The
  // heading with 192 bytes is searched for again in the reasons below.
  return "=================================================================\n"
         "==4242==ERROR: LeakSanitizer: detected memory leaks\n"
         "\n" +
         std::string(kind) + " leak of 192 byte(s) in 1 object(s) allocated from:\n" + frames +
         "\n"
         "SUMMARY: AddressSanitizer: 192 byte(s) leaked in 1 allocation(s).\n";
}

constexpr const char* kMalloc =
    "    #0 0x7f0d1 in malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69\n";
constexpr const char* kWebKit =
    "    #1 0x7e001  (/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0+0x1c2f3)\n";
// Frames listed before these were called from the event loop, frames after them lead to it.
constexpr const char* kLoop =
    "    #2 0x7e002 in g_main_context_dispatch (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a7a9)\n"
    "    #3 0x7e003  (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5aa67)\n"
    "    #4 0x7e004 in g_main_loop_run (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5ad2e)\n";
// Stands under the source root, but outside the loop: it is on the stack of whatever the loop
// dispatches, so it must not make a leak ours.
constexpr const char* kOurRun =
    "    #5 0x7e005 in fw::App::run() /src/kavro/framework/app.cpp:97\n";
constexpr const char* kOurCall =
    "    #2 0x7e006 in fw::create_window(fw::AppState&) /src/kavro/framework/window.cpp:300\n";
// Has no function or source file, so only the build root can match it.
constexpr const char* kOurModule = "    #2 0x7e007  (/build/kavro/bin/libkavro-shell.so+0x9d2e1)\n";
constexpr const char* kThread = "    #6 0x7e008 in start_thread nptl/pthread_create.c:442\n";
// The second frame is a std template from a system header. It comes between the allocation and our
// code and must not count as a library's frame.
constexpr const char* kNew =
    "    #0 0x7f0d2 in operator new(unsigned long) "
    "../../../../src/libsanitizer/asan/asan_new_delete.cpp:95\n"
    "    #1 0x7e009 in std::__new_allocator<fw::WindowRecord>::allocate(unsigned long, void "
    "const*) "
    "/usr/include/c++/12/bits/new_allocator.h:137\n";
constexpr const char* kGMalloc =
    "    #1 0x7e00a in g_malloc0 (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a6b8)\n";
constexpr const char* kGObjectNew =
    "    #2 0x7e00b in g_type_create_instance (/lib/x86_64-linux-gnu/libgobject-2.0.so.0+0x3a6b8)\n"
    "    #3 0x7e00c in g_object_new (/lib/x86_64-linux-gnu/libgobject-2.0.so.0+0x1e000)\n";

TEST(SanitizerReport, LeaksAreOursOnlyWithOurFrameBelowTheEventLoop) {
  struct Case {
    const char* what;
    std::string frames;
    bool ours;
  };
  // In the second row a library allocates, but our call below the loop caused it, so the leak is
  // ours. The last row begins with the text "/src/kavro" but goes on with "-old": a root matches
  // only as a whole directory name.
  const Case cases[] = {
      {"a library's callback, our loop above it", std::string(kMalloc) + kWebKit + kLoop + kOurRun,
       false},
      {"our call into a library", std::string(kMalloc) + kWebKit + kOurCall + kLoop + kOurRun,
       true},
      {"an object we made and dropped",
       std::string(kMalloc) + kGMalloc + kGObjectNew + kOurCall + kLoop + kOurRun, true},
      {"our library by module, no symbols", std::string(kMalloc) + kWebKit + kOurModule, true},
      {"a thread of a library", std::string(kMalloc) + kWebKit + kThread, false},
      {"the root directory name inside another word",
       std::string(kMalloc) + "    #1 0x1 in f /src/kavro-old/x.cpp:1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto verdict = sanitizer::judge(leak_report(c.frames), kOwn);
    EXPECT_EQ(verdict.fault, c.ours);
    // A leak that is not ours is still counted, so the two checks together show that each block
    // went to exactly one side.
    EXPECT_EQ(verdict.foreign_leaks, c.ours ? 0 : 1);
    if (c.ours) {
      // Must stop the test on failure, since why[0] is read next.
      ASSERT_EQ(verdict.why.size(), 1u);
      EXPECT_NE(verdict.why[0].find("Direct leak of 192 byte(s)"), std::string::npos);
      // The reason has to name a place in our code; "/kavro/" occurs in source paths and in the
      // module path alike.
      EXPECT_NE(verdict.why[0].find("/kavro/"), std::string::npos) << verdict.why[0];
    }
  }
}

// A block that only other leaked blocks point to is mended with the block
// that holds it: ours only when our code allocated it itself, as in a cycle
// of shared pointers.
TEST(SanitizerReport, IndirectLeaksAreOursOnlyWhenOurCodeAllocatedThem) {
  struct Case {
    const char* what;
    std::string frames;
    bool ours;
  };
  // What lies between the allocation and our call decides. With only malloc and g_malloc0 there,
  // the second row is ours; in the third a WebKit frame comes between, so the same call of ours no
  // longer counts, though it would for a direct leak.
  const Case cases[] = {
      {"a cycle of ours (operator new, inlined std templates)",
       std::string(kNew) +
           "    #2 0x7e00d in fw::App::create_window /src/kavro/framework/app.cpp:9\n",
       true},
      {"a string of ours from g_malloc",
       std::string(kMalloc) + kGMalloc + kOurCall + kLoop + kOurRun, true},
      {"a web view's own cycle, made while our code created the view",
       std::string(kMalloc) + kWebKit + kGObjectNew + kOurCall + kLoop + kOurRun, false},
      {"an object that a library made in its callback",
       std::string(kMalloc) + kGMalloc + kGObjectNew + kLoop + kOurRun, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto verdict = sanitizer::judge(leak_report(c.frames, "Indirect"), kOwn);
    EXPECT_EQ(verdict.fault, c.ours);
    EXPECT_EQ(verdict.foreign_leaks, c.ours ? 0 : 1);
    if (c.ours) {
      ASSERT_EQ(verdict.why.size(), 1u);
      EXPECT_NE(verdict.why[0].find("Indirect leak of 192 byte(s)"), std::string::npos);
    }
  }
}

TEST(SanitizerReport, EveryErrorIsAFault) {
  // The last row is text of no known form: it must be a fault, or a report in a new format would
  // pass unnoticed.
  const char* reports[] = {
      "==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n",
      "/src/kavro/x.cpp:3:5: runtime error: signed integer overflow: 2147483647 + 1\n",
      "==1==LeakSanitizer has encountered a fatal error.\n",
      "Tracer caught signal 11: addr=0x0 pc=0x7f sp=0x7f\n",
      "AddressSanitizer:DEADLYSIGNAL\n",
      // An error in a system library is reported all the same.
      "==1==ERROR: AddressSanitizer: SEGV on unknown address (libglib-2.0.so.0+0x1)\n",
      "something a sanitizer wrote that is not a leak list\n",
  };
  for (const char* report : reports) {
    SCOPED_TRACE(report);
    const auto verdict = sanitizer::judge(report, kOwn);
    EXPECT_TRUE(verdict.fault);
    EXPECT_FALSE(verdict.why.empty());
  }
  // An error next to leaks of the libraries is still a fault.
  const auto mixed =
      sanitizer::judge(std::string("==1==ERROR: AddressSanitizer: stack-buffer-overflow\n") +
                           leak_report(std::string(kMalloc) + kWebKit + kLoop),
                       kOwn);
  EXPECT_TRUE(mixed.fault);
  // The error does not end the judging: the leak list after it is still read and its block
  // counted.
  EXPECT_EQ(mixed.foreign_leaks, 1);
}

TEST(SanitizerReport, EachBlockIsJudgedOnItsOwn) {
  // The second block follows the summary line of the first and has a heading of its own.
  const std::string report = leak_report(std::string(kMalloc) + kWebKit + kLoop + kOurRun) +
                             "\nIndirect leak of 24 byte(s) in 1 object(s) allocated from:\n" +
                             kMalloc + kOurCall + "\n";
  const auto leaks = sanitizer::parse_leaks(report);
  ASSERT_EQ(leaks.size(), 2u);
  // One frame each from kMalloc, kWebKit and kOurRun and three from kLoop; the summary line is not
  // among them.
  EXPECT_EQ(leaks[0].frames.size(), 6u);
  EXPECT_EQ(leaks[1].heading, "Indirect leak of 24 byte(s) in 1 object(s) allocated from:");
  const auto verdict = sanitizer::judge(report, kOwn);
  EXPECT_TRUE(verdict.fault);
  EXPECT_EQ(verdict.foreign_leaks, 1);
  // The only reason belongs to the 24-byte block, where our call stands right after malloc; the
  // first block is the foreign one.
  EXPECT_EQ(verdict.why.size(), 1u);
}

}  // namespace
