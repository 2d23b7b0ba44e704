// The window commands' pure parts: the size bounds of kavro_window_ctl and
// kavro_open_window, the label rules, which addresses may be opened, the
// default title and the shorter page-script prefix of further windows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/commands/open_window.h"
#include "src/commands/window_ctl.h"
#include "src/page_script.h"

namespace {

using std::nullopt;
using Opt = std::optional<double>;

// One row for either size function. nullopt stands for an argument the caller left out, and the
// expected values are compared exactly, so fractions must come through unrounded.
struct SizeCase {
  Opt width, height;
  double want_width, want_height;
};

TEST(WindowSize, ControlAndOpenBoundTheirSizes) {
  // Width and height are handled separately: a missing one takes its default (1280 or 800), a
  // given one is clamped to 320..7680 or 240..4320. So {900, nullopt} gives 900 x 800, and {-5,
  // 239.5} rises to 320 x 240.
  const SizeCase ctl[] = {
      {nullopt, nullopt, 1280, 800}, {100, 100000, 320, 4320}, {0, 0, 320, 240},
      {-5, 239.5, 320, 240},         {321.5, 241, 321.5, 241}, {1e9, 1e9, 7680, 4320},
      {7680, 4320, 7680, 4320},      {900, nullopt, 900, 800},
  };
  for (const auto& c : ctl) {
    const fw::Size got = kavro::window_ctl_size(c.width, c.height);
    EXPECT_EQ(got.width, c.want_width) << c.width.value_or(-1);
    EXPECT_EQ(got.height, c.want_height) << c.height.value_or(-1);
  }
  // Same defaults and upper bounds as above, but the lower bounds are 480 x 360: {479, 359} gives
  // 480 x 360, a size the control command would leave alone.
  const SizeCase open[] = {
      {nullopt, nullopt, 1280, 800}, {100, 100000, 480, 4320}, {479, 359, 480, 360},
      {1e9, -1e9, 7680, 360},        {640.5, 480, 640.5, 480},
  };
  for (const auto& c : open) {
    const fw::Size got = kavro::open_window_size(c.width, c.height);
    EXPECT_EQ(got.width, c.want_width) << c.width.value_or(-1);
    EXPECT_EQ(got.height, c.want_height) << c.height.value_or(-1);
  }
}

// Filtering comes before the cut to 48, and the fallback label applies when nothing is left,
// whether the input was missing, empty or made up of dropped characters.
TEST(WindowLabel, KeepsTheAlphabetUpTo48Characters) {
  const struct {
    std::optional<std::string> in;
    std::string want;
  } cases[] = {
      {nullopt, "kavro-game"},
      {"", "kavro-game"},
      {" !@#$%^&*()+=/.", "kavro-game"},
      {"ab c1!", "abc1"},
      {"private-x_Y-9", "private-x_Y-9"},
      {std::string(60, 'a'), std::string(48, 'a')},
      // Dropped characters do not count towards the 48.
      {std::string(10, ' ') + std::string(50, 'b'), std::string(48, 'b')},
      // Bytes of non-ASCII letters are not in the alphabet.
      {"\xD9\x85"
       "main\xC3\xA9",
       "main"},
      {"kavro-vantor-\xE2\x80\x8B"
       "1",
       "kavro-vantor-1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kavro::window_label(c.in), c.want) << c.in.value_or("<none>");
}

TEST(ServiceAddress, OnlyHttpsOnThePanelHost) {
  using kavro::AddressFault;
  const std::string panel = "https://app.kavro.io/app/quillet?standalone=1";
  // Foreign is for addresses that parse but have another scheme or host; Bad is for those that do
  // not parse on their own, so "/game/1" is not resolved against the panel. The host must match
  // exactly, with neither parent nor subdomain accepted, while the port may differ, as 8443 shows.
  const struct {
    std::string url;
    std::optional<AddressFault> fault;  // none: accepted
    std::string href;                   // the normalised address when accepted
  } cases[] = {
      {"https://app.kavro.io/game/1?x=1", nullopt, "https://app.kavro.io/game/1?x=1"},
      {"https://app.kavro.io:8443/g", nullopt, "https://app.kavro.io:8443/g"},
      {"HTTPS://APP.Kavro.IO/a/../b", nullopt, "https://app.kavro.io/b"},
      {"https://app.kavro.io:443", nullopt, "https://app.kavro.io/"},
      {"http://app.kavro.io/g", AddressFault::Foreign, ""},
      {"wss://app.kavro.io/g", AddressFault::Foreign, ""},
      {"https://evil.example/g", AddressFault::Foreign, ""},
      {"https://app.kavro.io.evil.example/", AddressFault::Foreign, ""},
      {"https://kavro.io/", AddressFault::Foreign, ""},
      {"https://x.app.kavro.io/", AddressFault::Foreign, ""},
      {"https://app.kavro.io@evil.example/", AddressFault::Foreign, ""},
      {"javascript:alert(1)", AddressFault::Foreign, ""},
      {"/game/1", AddressFault::Bad, ""},
      {"", AddressFault::Bad, ""},
      {"https://", AddressFault::Bad, ""},
  };
  for (const auto& c : cases) {
    auto got = kavro::service_address(panel, c.url);
    if (!c.fault) {
      // ASSERT rather than EXPECT, because the next line reads the value, which exists only on
      // success.
      ASSERT_TRUE(got.has_value()) << c.url;
      EXPECT_EQ(got->href(), c.href);
    } else {
      ASSERT_FALSE(got.has_value()) << c.url;
      EXPECT_EQ(got.error(), *c.fault) << c.url;
    }
  }
  // The second address is acceptable in itself, so the fault can come only from the panel address.
  EXPECT_EQ(kavro::service_address("not a url", "https://app.kavro.io/").error(),
            AddressFault::NoPanel);
}

TEST(OpenWindowTitle, GivenTextElseTheProductName) {
  EXPECT_EQ(kavro::open_window_title(std::string("Game")), "Game");
  // A given but empty title stays empty; only a missing one gets the default.
  EXPECT_EQ(kavro::open_window_title(std::string()), "");
  EXPECT_EQ(kavro::open_window_title(nullopt), "کاورو");
  // Size in bytes: five letters of two UTF-8 bytes each.
  EXPECT_EQ(kavro::kDefaultWindowTitle.size(), 10u);
}

TEST(WindowInitScript, HandsThePanelAddressOnlyBeforeThePageScript) {
  const std::string panel = "https://app.kavro.io/app/quillet?standalone=1&sv=1.0.0.2";
  // Comparing the whole string makes any further line in the prefix fail the test.
  EXPECT_EQ(kavro::window_init_script(panel),
            "window.__KV_PANEL_URL=\"" + panel + "\";\n" + std::string(kavro::kPageScript));
}

}  // namespace
