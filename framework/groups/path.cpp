// The path group: path texts and base directories (pure functions, and the
// operations over them on the GTK thread).
#include "framework/groups/path.h"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <vector>

namespace fw::groups {
namespace {

using json = nlohmann::json;

// One character is always left, so "/" and "//" both come out as "/"; an empty path comes back
// empty. The result is a view into the caller's text and must not outlive it.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Puts a slash between the two unless `a` already ends with one. An empty `a` gives `b` alone, a
// relative path, so callers that need an absolute result test the base for emptiness first.
std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && out.back() != '/') out += '/';
  out += b;
  return out;
}

}  // namespace

// Works on the text alone, so a symbolic link before ".." is not followed. The components are
// views into `path`, put together again at the end: "/a/./b/../c/" leaves a and c and becomes
// "/a/c/".
std::string path_normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." takes back the last real name. With none left, a relative path keeps it ("../../a"
      // stays as it is), while an absolute one drops it, since nothing lies above the root:
      // "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Everything may have cancelled out: "a/.." becomes "." and "a/../" becomes "./". The test of
  // the last character below keeps the root from becoming "//".
  if (out.empty()) out = ".";
  if (trailing && out.back() != '/') out += '/';
  return out;
}

// Empty texts are skipped, so they add no leading slash that would make the result absolute. A
// later absolute path does not start afresh as it does in path_resolve: "a" and "/b" give "a/b".
// With nothing to join the result is ".".
std::string path_join(std::span<const std::string> paths) {
  std::string out;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    out = out.empty() ? p : out + "/" + p;
  }
  return path_normalize(out);
}

// Walks from the last path to the first and stops once the result is absolute, as nothing before
// that point can matter. For "/a", "/b", "c" it builds "c", then "/b/c", and never looks at "/a".
// `cwd` goes in front if the result is still relative.
std::string path_resolve(std::span<const std::string> paths, std::string_view cwd) {
  std::string out;
  for (auto it = paths.rbegin(); it != paths.rend() && !path_is_absolute(out); ++it) {
    if (it->empty()) continue;
    out = out.empty() ? *it : *it + "/" + out;
  }
  if (!path_is_absolute(out)) out = out.empty() ? std::string(cwd) : std::string(cwd) + "/" + out;
  // Normalising keeps a trailing slash, so it is removed here. The copy has to be made in this
  // same statement, because the view points into a temporary string.
  return std::string(strip_trailing_slashes(path_normalize(out)));
}

std::string path_dirname(std::string_view path) {
  path = strip_trailing_slashes(path);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Repeated slashes before the last component go too: "a//b" gives "a". For "/a" nothing is left
  // before the slash, which the next line turns into "/".
  std::string_view dir = strip_trailing_slashes(path.substr(0, slash));
  if (dir.empty() || dir == "/") return "/";
  return std::string(dir);
}

std::string path_basename(std::string_view path, std::string_view ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The base must be longer than `ext`, so a name is never stripped to nothing: "a.txt" less
  // ".txt" is "a", but ".txt" stays ".txt".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

std::string path_extname(std::string_view path) {
  std::string base = path_basename(path);
  auto dot = base.rfind('.');
  // A dot in first place marks a hidden file, not an extension, so ".profile" has none. ".." needs
  // its own test because its last dot is at index 1. "a.tar.gz" gives ".gz" and "a." gives ".".
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

bool path_is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

namespace {

// Indexed by code - 1, so the order must match the cases in base_directory(). The size is also the
// highest code accepted there, and the names appear in error texts.
constexpr std::array<const char*, 23> kDirNames = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

// A variable that names a directory: only an absolute path counts.
std::optional<std::string> absolute_var(const DirEnv& env, const std::string& name) {
  // `var` may be unset in a DirEnv; every variable then counts as missing.
  auto value = env.var ? env.var(name) : std::nullopt;
  if (!value || !path_is_absolute(*value)) return std::nullopt;
  return value;
}

// Empty when no home directory is known. Callers have to pass that on rather than join to it.
std::string home_of(const DirEnv& env) {
  if (auto home = absolute_var(env, "HOME")) return *home;
  const char* fallback = g_get_home_dir();  // the password database's entry
  return fallback ? fallback : "";
}

std::string xdg_home(const DirEnv& env, const std::string& var, std::string_view below_home) {
  if (auto dir = absolute_var(env, var)) return *dir;
  std::string home = home_of(env);
  // An empty home is returned as it is; joining would give a relative path such as ".config".
  return home.empty() ? home : joined(home, below_home);
}

// The entry XDG_<key>_DIR of user-dirs.dirs: lines KEY="VALUE", where VALUE
// is "$HOME/..." or an absolute path, with backslash escapes.
std::optional<std::string> user_dir(const DirEnv& env, std::string_view key) {
  if (!env.read_file) return std::nullopt;
  auto text = env.read_file(joined(xdg_home(env, "XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"));
  if (!text) return std::nullopt;
  const std::string wanted = "XDG_" + std::string(key) + "_DIR";
  std::optional<std::string> found;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The `="` must follow the key directly, so a longer key or a space before the equals sign
    // does not match. The starts_with() test comes first because substr() throws when the line is
    // shorter than the key.
    if (!line.starts_with(wanted) || line.substr(wanted.size()).substr(0, 2) != "=\"") continue;
    line.remove_prefix(wanted.size() + 2);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // A backslash makes the next character literal, so \" does not end the value. A lone
      // backslash at the end of the line is kept.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    // A malformed line is passed over, and an entry found earlier stays in force.
    if (!closed) continue;
    std::string_view v = value;
    std::string dir;
    if (v == "$HOME" || v.starts_with("$HOME/")) {
      dir = home_of(env);
      if (dir.empty()) continue;
      // Drops the five characters of "$HOME", then the slashes, since joined() adds its own. With
      // the home /home/u, "$HOME/Music" becomes /home/u/Music and "$HOME/" is the home itself.
      v.remove_prefix(5);
      while (v.starts_with('/')) v.remove_prefix(1);
      if (!v.empty()) dir = joined(dir, v);
    } else if (path_is_absolute(v)) {
      dir = std::string(v);
    } else {
      continue;
    }
    found = std::string(strip_trailing_slashes(dir));  // the last entry wins, as in a shell
  }
  return found;
}

}  // namespace

// The two functions look up variables and files when called, while `program_dir` is fixed here. It
// stays empty if the link cannot be read, and base_directory() then reports Resource as not known.
DirEnv process_dir_env() {
  DirEnv env;
  env.var = [](const std::string& name) -> std::optional<std::string> {
    const char* value = g_getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  env.read_file = [](const std::string& path) -> std::optional<std::string> {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
    Gstr owned(contents);
    // Passing the length keeps contents with a NUL byte whole.
    return std::string(contents, length);
  };
  Gstr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (exe.get()) env.program_dir = path_dirname(exe.get());
  return env;
}

Result<std::string> base_directory(std::uint64_t code, std::string_view identifier,
                                   const DirEnv& env) {
  // Rejecting 0 and codes past the table here is what makes kDirNames[code - 1] valid below and in
  // resolve_in_directory().
  if (code < 1 || code > kDirNames.size()) {
    return fail("unknown base directory code {}", code);
  }
  auto special = [&](std::string_view key) { return user_dir(env, key).value_or(""); };
  auto cache = [&] { return xdg_home(env, "XDG_CACHE_HOME", ".cache"); };
  auto config = [&] { return xdg_home(env, "XDG_CONFIG_HOME", ".config"); };
  auto data = [&] { return xdg_home(env, "XDG_DATA_HOME", ".local/share"); };
  // An empty base stays empty: "not known" below.
  auto below = [](const std::string& base, std::string_view name) {
    return base.empty() ? base : joined(base, name);
  };
  std::string dir;
  switch (code) {
    case 1:
      dir = special("MUSIC");
      break;
    case 2:
      dir = cache();
      break;
    case 3:
      dir = config();
      break;
    case 4:
    case 5:
      dir = data();
      break;
    case 6:
      dir = special("DOCUMENTS");
      break;
    case 7:
      dir = special("DOWNLOAD");
      break;
    case 8:
      dir = special("PICTURES");
      break;
    case 9:
      dir = special("PUBLICSHARE");
      break;
    case 10:
      dir = special("VIDEOS");
      break;
    case 11:
      dir = env.program_dir;
      break;
    case 12:
      dir = absolute_var(env, "TMPDIR").value_or("/tmp");
      break;
    case 13:
      // An empty identifier adds just a slash, which the final strip removes, so the result is
      // then the config directory itself.
      dir = below(config(), identifier);
      break;
    case 14:
    case 15:
      dir = below(data(), identifier);
      break;
    case 16:
      dir = below(cache(), identifier);
      break;
    case 17:
      dir = below(below(data(), identifier), "logs");
      break;
    case 18:
      // Desktop is the one user directory with a fallback; the others stay empty without an entry
      // and end in the error below.
      dir = user_dir(env, "DESKTOP").value_or(below(home_of(env), "Desktop"));
      break;
    case 19:
      dir = xdg_home(env, "XDG_BIN_HOME", ".local/bin");
      break;
    case 20:
      dir = below(data(), "fonts");
      break;
    case 21:
      dir = home_of(env);
      break;
    case 22:
      dir = absolute_var(env, "XDG_RUNTIME_DIR").value_or("");
      break;
    case 23:
      dir = special("TEMPLATES");
      break;
  }
  // Each case signals "not known" by an empty text, so this one test serves them all.
  if (dir.empty()) {
    return std::unexpected(std::string("the ") + kDirNames[code - 1] +
                           " directory is not known on this desktop");
  }
  return std::string(strip_trailing_slashes(dir));
}

Result<std::string> resolve_in_directory(std::uint64_t code, std::string_view identifier,
                                         std::string_view path, const DirEnv& env) {
  auto dir = base_directory(code, identifier, env);
  if (!dir) return dir;
  // Joined, the path is read below the directory even when it starts with
  // "/"; so only a ".." that climbs above it leads out.
  std::string_view relative = path;
  while (relative.starts_with('/')) relative.remove_prefix(1);
  // The leading slashes had to go first: "/../x" would normalise to "/x" and hide the climb, while
  // "../x" shows it. "a/../b" becomes "b" and passes, "a/../../x" becomes "../x" and is refused,
  // and a name such as "..a" is no climb.
  std::string inside = path_normalize(relative);
  if (inside == ".." || inside.starts_with("../")) {
    return fail("the path `{}` leads out of the {} directory", path, kDirNames[code - 1]);
  }
  // Joins the path as given, not `inside`: path_join() normalises the whole, skips an empty path
  // and keeps a trailing slash.
  std::array<std::string, 2> parts{*dir, std::string(path)};
  return path_join(parts);
}

namespace {

Result<std::vector<std::string>> paths_arg(const CommandCall& call) {
  const json* value = json_get(call, "paths");
  std::vector<std::string> paths;
  if (value && value->is_array()) {
    for (const auto& p : *value) {
      if (!p.is_string()) break;
      paths.push_back(p.get<std::string>());
    }
    // The loop stops at the first element that is not a text, leaving fewer paths than elements,
    // so a mixed list falls through to the error. An empty list is accepted.
    if (paths.size() == value->size()) return paths;
  }
  return std::unexpected(invalid_args_text("paths", call.name, "expected a list of texts"));
}

// An operation of one `path` text.
template <class F>
AppState::Operation on_path(F fn) {
  return [fn](CommandCall&& call) {
    auto path = command_string_arg(call, "path");
    if (!path) return call.reply.error(path.error());
    call.reply.ok(fn(*path));
  };
}

}  // namespace

void register_path_group(AppState& app) {
  // The resolve_directory handler keeps this pointer, so `app` must stay in place for as long as
  // the operation can be called.
  AppState* s = &app;
  Operations ops;
  ops["resolve_directory"] = [s](CommandCall&& call) {
    auto code = u64_arg(call, "directory");
    if (!code) return call.reply.error(code.error());
    auto path = command_opt_string_arg(call, "path");
    if (!path) return call.reply.error(path.error());
    // Built anew for each call, so a changed variable or user-dirs.dirs takes effect without a
    // restart.
    const DirEnv env = process_dir_env();
    const std::string& id = s->context.settings.identifier;
    reply_result(call, *path ? resolve_in_directory(*code, id, **path, env)
                             : base_directory(*code, id, env));
  };
  ops["resolve"] = [](CommandCall&& call) {
    auto paths = paths_arg(call);
    if (!paths) return call.reply.error(paths.error());
    Gstr cwd(g_get_current_dir());
    call.reply.ok(path_resolve(*paths, cwd.str()));
  };
  ops["join"] = [](CommandCall&& call) {
    auto paths = paths_arg(call);
    if (!paths) return call.reply.error(paths.error());
    call.reply.ok(path_join(*paths));
  };
  ops["normalize"] = on_path([](const std::string& p) { return path_normalize(p); });
  ops["dirname"] = on_path([](const std::string& p) { return path_dirname(p); });
  ops["extname"] = on_path([](const std::string& p) { return path_extname(p); });
  ops["is_absolute"] = on_path([](const std::string& p) { return path_is_absolute(p); });
  ops["basename"] = [](CommandCall&& call) {
    auto path = command_string_arg(call, "path");
    if (!path) return call.reply.error(path.error());
    auto ext = command_opt_string_arg(call, "ext");
    if (!ext) return call.reply.error(ext.error());
    // Without `ext` the empty text is passed, which strips nothing.
    call.reply.ok(path_basename(*path, ext->value_or("")));
  };
  app.groups["path"] = std::move(ops);
}

}  // namespace fw::groups
