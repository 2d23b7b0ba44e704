// Menu accelerator texts: what each readable text means, and that every
// unreadable one is refused with a reason and reported on one short line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/groups/accelerator.h"

namespace fw::groups {
namespace {

// Runs tables of texts through parse_accelerator and compares the whole outcome: the Accelerator
// it gives, or the exact wording of its error. The expected values come from keys(), which takes
// the modifiers in the order ctrl, shift, alt, super. The last test passes the parser's error on
// to accelerator_ignored_line and checks the finished log line, so a changed reason text must be
// changed in both the second and the third table.
Accelerator keys(bool ctrl, bool shift, bool alt, bool super, std::string key) {
  // The four flags are filled by position and are all bool, so two swapped ones would still
  // compile.
  return Accelerator{ctrl, shift, alt, super, std::move(key)};
}

// Modifier and key names are read in either case, but the result has one spelling: letters become
// lower case ("S" gives "s"), function keys upper case ("f24" gives "F24"). Naming a modifier
// twice just sets its flag again, as in "Ctrl+CmdOrCtrl+S".
TEST(MenuAcceleratorTest, ReadableTexts) {
  // A "+" separates names, yet it is the key itself when it ends the text after another separator
  // or stands alone: "Ctrl++" is ctrl with "plus". The last row has 59 spaces and 41 characters,
  // exactly the 100 bytes still accepted; 101 are refused in the next test.
  const std::vector<std::pair<std::string, Accelerator>> cases = {
      {"Ctrl+S", keys(true, false, false, false, "s")},
      {"ctrl+s", keys(true, false, false, false, "s")},
      {"Control+Shift+Z", keys(true, true, false, false, "z")},
      {"Shift+Alt+F4", keys(false, true, true, false, "F4")},
      {"F5", keys(false, false, false, false, "F5")},
      {"f24", keys(false, false, false, false, "F24")},
      {"S", keys(false, false, false, false, "s")},
      {"Alt+1", keys(false, false, true, false, "1")},
      {"Option+Tab", keys(false, false, true, false, "Tab")},
      // The primary modifier is Control here; Cmd and Meta are the logo key.
      {"CmdOrCtrl+S", keys(true, false, false, false, "s")},
      {"CommandOrControl+Q", keys(true, false, false, false, "q")},
      {"CmdOrControl+W", keys(true, false, false, false, "w")},
      {"CommandOrCtrl+N", keys(true, false, false, false, "n")},
      {"Primary+O", keys(true, false, false, false, "o")},
      {"Cmd+S", keys(false, false, false, true, "s")},
      {"Command+S", keys(false, false, false, true, "s")},
      {"Super+L", keys(false, false, false, true, "l")},
      {"Meta+K", keys(false, false, false, true, "k")},
      {"Ctrl+Cmd+F", keys(true, false, false, true, "f")},
      {"Ctrl+CmdOrCtrl+S", keys(true, false, false, false, "s")},
      {" Ctrl + S ", keys(true, false, false, false, "s")},
      // Named keys and characters.
      {"Ctrl+Enter", keys(true, false, false, false, "Return")},
      {"Ctrl+Return", keys(true, false, false, false, "Return")},
      {"Shift+Space", keys(false, true, false, false, "space")},
      {"Ctrl+Backspace", keys(true, false, false, false, "BackSpace")},
      {"Del", keys(false, false, false, false, "Delete")},
      {"Shift+Insert", keys(false, true, false, false, "Insert")},
      {"Ctrl+Home", keys(true, false, false, false, "Home")},
      {"Ctrl+End", keys(true, false, false, false, "End")},
      {"Ctrl+PageUp", keys(true, false, false, false, "Page_Up")},
      {"Ctrl+PgDn", keys(true, false, false, false, "Page_Down")},
      {"Alt+Left", keys(false, false, true, false, "Left")},
      {"Alt+ArrowRight", keys(false, false, true, false, "Right")},
      {"Esc", keys(false, false, false, false, "Escape")},
      {"Ctrl+Plus", keys(true, false, false, false, "plus")},
      {"Ctrl++", keys(true, false, false, false, "plus")},
      {"+", keys(false, false, false, false, "plus")},
      {"Ctrl+-", keys(true, false, false, false, "minus")},
      {"Ctrl+Minus", keys(true, false, false, false, "minus")},
      {"Ctrl+=", keys(true, false, false, false, "equal")},
      {"Ctrl+,", keys(true, false, false, false, "comma")},
      {"Ctrl+.", keys(true, false, false, false, "period")},
      {"Ctrl+/", keys(true, false, false, false, "slash")},
      {"Ctrl+;", keys(true, false, false, false, "semicolon")},
      {"Ctrl+'", keys(true, false, false, false, "apostrophe")},
      {"Ctrl+[", keys(true, false, false, false, "bracketleft")},
      {"Ctrl+]", keys(true, false, false, false, "bracketright")},
      {"Ctrl+\\", keys(true, false, false, false, "backslash")},
      {"Ctrl+`", keys(true, false, false, false, "grave")},
      {std::string(59, ' ') + "CommandOrControl+Shift+Alt+Super+PageDown",  // 100 bytes
       keys(true, true, true, true, "Page_Down")},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_accelerator(text);
    // The test stops here on a failure, because the next line dereferences the result. The error
    // is read only when the check fails, so it is there to print.
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
    // The message prints just the key; for a row that differs in a modifier flag, compare the text
    // with its row in the table.
    EXPECT_EQ(*got, want) << text << " -> " << got->key;
  }
}

TEST(MenuAcceleratorTest, UnreadableTexts) {
  // "Ctrl++S" has an empty name between its two separators, unlike "Ctrl++" above. Function keys
  // run from F1 to F24 without leading zeros, hence F0, F01 and F25. The length is judged before
  // the content: the last row would otherwise complain of an empty modifier name. Names are quoted
  // as written, control bytes included.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "no key"},
      {"   ", "no key"},
      {"Ctrl+", "no key after the last \"+\""},
      {"Ctrl+Shift+ ", "no key after the last \"+\""},
      {"Ctrl++S", "an empty modifier name"},
      {"+S", "an empty modifier name"},
      {"Hyper+S", "unknown modifier `Hyper`"},
      {"AltGr+E", "unknown modifier `AltGr`"},
      {"Ctrl+Shift+Foo+S", "unknown modifier `Foo`"},
      {"Ctrl+Shift", "`Shift` is a modifier, not a key"},
      {"Cmd", "`Cmd` is a modifier, not a key"},
      {"Ctrl+F25", "unknown key `F25`"},
      {"Ctrl+F0", "unknown key `F0`"},
      {"Ctrl+F01", "unknown key `F01`"},
      {"Ctrl+Fx", "unknown key `Fx`"},
      {"Ctrl+SS", "unknown key `SS`"},
      {"Ctrl+é", "unknown key `é`"},
      {"Ctrl+\n", "unknown key `\n`"},
      {"Ctrl+S\x01", "unknown key `S\x01`"},
      {std::string(101, 'S'), "longer than 100 bytes"},
      {std::string(10000, 'A'), "longer than 100 bytes"},
      {"Ctrl+" + std::string(9995, '+'), "longer than 100 bytes"},
  };
  for (const auto& [text, why] : cases) {
    auto got = parse_accelerator(text);
    ASSERT_FALSE(got.has_value()) << text << " read as " << got->key;
    // The whole reason is compared, not a part of it, so quotes and backticks count too.
    EXPECT_EQ(got.error(), why) << text;
  }
}

TEST(MenuAcceleratorTest, TheIgnoredLineIsOneShortLine) {
  // The quoted text is cut to at most 40 bytes, followed by the full length. In the last row byte
  // 40 is the first half of a two-byte character, so the cut moves back to 39; the length is 39 +
  // 2 + 200 = 241. A double quote is escaped inside the quoted text but not in the reason.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hyper+S", "menu: accelerator \"Hyper+S\" ignored: unknown modifier `Hyper`"},
      {"Ctrl+\n", "menu: accelerator \"Ctrl+\\x0A\" ignored: unknown key `\\x0A`"},
      {"Ctrl+\"", "menu: accelerator \"Ctrl+\\\"\" ignored: unknown key `\"`"},
      {std::string(10000, 'A'), "menu: accelerator \"" + std::string(40, 'A') +
                                    "\"... (10000 bytes) ignored: longer than 100 bytes"},
      // Cut before a character, not inside it.
      {std::string(39, 'A') + "\xC3\xA9" + std::string(200, 'B'),
       "menu: accelerator \"" + std::string(39, 'A') +
           "\"... (241 bytes) ignored: longer than 100 bytes"},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_accelerator(text);
    ASSERT_FALSE(got.has_value()) << text;
    // The parser's reason still holds the raw newline of "Ctrl+\n"; turning it into \x0A, in the
    // text and in the reason, is the work of this call.
    EXPECT_EQ(accelerator_ignored_line(text, got.error().text()), want);
  }
}

}  // namespace
}  // namespace fw::groups
