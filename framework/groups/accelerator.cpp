// Reading menu accelerator texts: modifier names and key names (no GTK).
#include "framework/groups/accelerator.h"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <optional>
#include <utility>

namespace fw::groups {
namespace {

enum class Mod { Ctrl, Shift, Alt, Super };

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<Mod> modifier(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Mod>, 14> kNames = {{
      {"ctrl", Mod::Ctrl},
      {"control", Mod::Ctrl},
      {"cmdorctrl", Mod::Ctrl},
      {"commandorcontrol", Mod::Ctrl},
      {"cmdorcontrol", Mod::Ctrl},
      {"commandorctrl", Mod::Ctrl},
      {"primary", Mod::Ctrl},
      {"shift", Mod::Shift},
      {"alt", Mod::Alt},
      {"option", Mod::Alt},
      {"super", Mod::Super},
      {"meta", Mod::Super},
      {"cmd", Mod::Super},
      {"command", Mod::Super},
  }};
  const std::string l = lower(name);
  for (const auto& [n, m] : kNames) {
    if (n == l) return m;
  }
  return std::nullopt;
}

// The X keysym name of a key name, or nothing.
std::optional<std::string> key_name(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return std::string(1, c);
    if (c >= 'A' && c <= 'Z') return std::string(1, char(c - 'A' + 'a'));
    if (c >= '0' && c <= '9') return std::string(1, c);
    static constexpr std::array<std::pair<char, std::string_view>, 12> kCharacters = {{
        {'-', "minus"},
        {'=', "equal"},
        {',', "comma"},
        {'.', "period"},
        {'/', "slash"},
        {';', "semicolon"},
        {'\'', "apostrophe"},
        {'[', "bracketleft"},
        {']', "bracketright"},
        {'\\', "backslash"},
        {'`', "grave"},
        {'+', "plus"},
    }};
    for (const auto& [ch, keysym] : kCharacters) {
      if (ch == c) return std::string(keysym);
    }
    return std::nullopt;
  }
  const std::string l = lower(name);
  if (l.size() <= 3 && l[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < l.size(); ++i) {
      if (l[i] < '0' || l[i] > '9') return std::nullopt;
      n = n * 10 + (l[i] - '0');
    }
    if (l[1] == '0' || n < 1 || n > 24) return std::nullopt;
    return "F" + std::to_string(n);
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kNamed = {{
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"space", "space"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"ins", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pgup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"pgdn", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"plus", "plus"},
      {"minus", "minus"},
  }};
  for (const auto& [n, keysym] : kNamed) {
    if (n == l) return std::string(keysym);
  }
  return std::nullopt;
}

// At most `max` bytes of `s`, not ending inside a UTF-8 sequence.
std::string_view cut(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// `s` with its control characters as \xNN, and, inside quotes, its quotes
// and backslashes escaped too.
std::string escaped(std::string_view s, bool quoted) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\x{:02X}", u);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.size() > kMaxAcceleratorText) {
    return fail("longer than {} bytes", kMaxAcceleratorText);
  }
  std::string_view rest = trim(text);
  if (rest.empty()) return std::unexpected(std::string("no key"));
  // The key follows the last "+", unless the key is "+" itself ("Ctrl++",
  // or a lone "+").
  std::string_view key = rest;
  std::string_view mods;
  bool has_mods = true;
  if (rest == "+") {
    has_mods = false;
  } else if (rest.ends_with("++")) {
    key = rest.substr(rest.size() - 1);
    mods = rest.substr(0, rest.size() - 2);
  } else if (auto plus = rest.rfind('+'); plus != std::string_view::npos) {
    key = rest.substr(plus + 1);
    mods = rest.substr(0, plus);
  } else {
    has_mods = false;
  }
  key = trim(key);
  if (key.empty()) return std::unexpected(std::string("no key after the last \"+\""));

  Accelerator out;
  while (has_mods) {
    const auto plus = mods.find('+');
    const std::string_view name = trim(mods.substr(0, plus));
    has_mods = plus != std::string_view::npos;
    if (has_mods) mods.remove_prefix(plus + 1);
    if (name.empty()) return std::unexpected(std::string("an empty modifier name"));
    const auto mod = modifier(name);
    if (!mod) return fail("unknown modifier `{}`", name);
    switch (*mod) {
      case Mod::Ctrl:
        out.ctrl = true;
        break;
      case Mod::Shift:
        out.shift = true;
        break;
      case Mod::Alt:
        out.alt = true;
        break;
      case Mod::Super:
        out.super = true;
        break;
    }
  }
  if (modifier(key)) return fail("`{}` is a modifier, not a key", key);
  auto name = key_name(key);
  if (!name) return fail("unknown key `{}`", key);
  out.key = std::move(*name);
  return out;
}

std::string accelerator_ignored_line(std::string_view text, std::string_view why) {
  constexpr std::size_t kShown = 40;
  const std::string size =
      text.size() > kShown ? fmt::format("... ({} bytes)", text.size()) : std::string();
  return fmt::format("menu: accelerator \"{}\"{} ignored: {}", escaped(cut(text, kShown), true),
                     size, escaped(cut(why, 2 * kMaxAcceleratorText), false));
}

}  // namespace fw::groups
