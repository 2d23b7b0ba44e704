// Keyboard shortcut texts of menu items ("Ctrl+S", "Shift+Alt+F4"), read
// into modifiers and a key without any GTK, so that the rules can be tested
// on their own. The menu group turns the result into a GTK accelerator.
//
// A text is modifier names and one key, joined by "+", read without regard
// to case; spaces around a name are ignored. Modifier names:
//   Ctrl, Control                  the Control key
//   CmdOrCtrl, CommandOrControl,   the primary shortcut modifier of the
//   CmdOrControl, CommandOrCtrl,   platform, which on this desktop is
//   Primary                        Control
//   Shift                          the Shift key
//   Alt, Option                    the Alt key (Option is its name on Apple
//                                  keyboards)
//   Super, Meta, Cmd, Command      the logo key (Super). An Apple keyboard's
//                                  Command key and a PC's Windows key both
//                                  arrive as Super here, and browsers call it
//                                  Meta. These are not the primary modifier:
//                                  "Cmd+S" is Super+S, not Ctrl+S, so that
//                                  "Cmd+C" and "Ctrl+C" stay two shortcuts.
// A name may repeat ("Ctrl+CmdOrCtrl+S" is Ctrl+S). Keys:
//   A-Z, 0-9, F1-F24; Enter (Return), Tab, Space, Backspace, Delete (Del),
//   Insert (Ins), Home, End, PageUp (PgUp), PageDown (PgDn), Up, Down, Left,
//   Right (also ArrowUp ...), Escape (Esc), Plus, Minus; and the characters
//   - = , . / ; ' [ ] \ ` and + (a "+" key is written last, as "Ctrl++").
// Anything else cannot be read: an unknown modifier or key, a modifier in
// the key's place, an empty key ("Ctrl+"), an empty text, or a text longer
// than kMaxAcceleratorText bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/error.h"

namespace fw::groups {

struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // The key's X keysym name ("s", "F4", "Return", "Page_Up", "comma"), as
  // gdk_keyval_from_name() takes it; letters in lower case.
  std::string key;

  bool operator==(const Accelerator&) const = default;
};

// Longer than any readable text: "CommandOrControl+Shift+Alt+Super+PageDown"
// is 41 bytes.
inline constexpr std::size_t kMaxAcceleratorText = 100;

// The accelerator that `text` names, or why it cannot be read.
Result<Accelerator> parse_accelerator(std::string_view text);

// The one line (no newline) that says an item's accelerator text was
// ignored, and why: the text is quoted and cut short, and control
// characters (and, in the quoted text, quotes and backslashes) are escaped,
// so that it stays one readable line.
std::string accelerator_ignored_line(std::string_view text, std::string_view why);

}  // namespace fw::groups
