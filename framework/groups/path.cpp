// The path group: path texts and base directories (pure functions, and the
// operations over them on the GTK thread).
#include "framework/groups/path.h"

#include <glib.h>

#include <array>
#include <vector>

namespace fw::groups {
namespace {

using json = nlohmann::json;

std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  if (!out.empty() && out.back() != '/') out += '/';
  out += b;
  return out;
}

}  // namespace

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
  if (out.empty()) out = ".";
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string path_join(std::span<const std::string> paths) {
  std::string out;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    out = out.empty() ? p : out + "/" + p;
  }
  return path_normalize(out);
}

std::string path_resolve(std::span<const std::string> paths, std::string_view cwd) {
  std::string out;
  for (auto it = paths.rbegin(); it != paths.rend() && !path_is_absolute(out); ++it) {
    if (it->empty()) continue;
    out = out.empty() ? *it : *it + "/" + out;
  }
  if (!path_is_absolute(out)) out = out.empty() ? std::string(cwd) : std::string(cwd) + "/" + out;
  return std::string(strip_trailing_slashes(path_normalize(out)));
}

std::string path_dirname(std::string_view path) {
  path = strip_trailing_slashes(path);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = strip_trailing_slashes(path.substr(0, slash));
  if (dir.empty() || dir == "/") return "/";
  return std::string(dir);
}

std::string path_basename(std::string_view path, std::string_view ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

std::string path_extname(std::string_view path) {
  std::string base = path_basename(path);
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::expected<std::string, std::string> base_directory(std::uint64_t code,
                                                       std::string_view identifier) {
  static constexpr std::array<const char*, 23> kNames = {
      "Audio",   "Cache",     "Config",   "Data",         "LocalData", "Document",
      "Download", "Picture",  "Public",   "Video",        "Resource",  "Temp",
      "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog",    "Desktop",
      "Executable", "Font",   "Home",     "Runtime",      "Template"};
  if (code < 1 || code > kNames.size()) {
    return std::unexpected("unknown base directory code " + std::to_string(code));
  }
  auto special = [](GUserDirectory d) -> std::string {
    const char* dir = g_get_user_special_dir(d);
    return dir ? dir : "";
  };
  const std::string id(identifier);
  std::string dir;
  switch (code) {
    case 1: dir = special(G_USER_DIRECTORY_MUSIC); break;
    case 2: dir = g_get_user_cache_dir(); break;
    case 3: dir = g_get_user_config_dir(); break;
    case 4:
    case 5: dir = g_get_user_data_dir(); break;
    case 6: dir = special(G_USER_DIRECTORY_DOCUMENTS); break;
    case 7: dir = special(G_USER_DIRECTORY_DOWNLOAD); break;
    case 8: dir = special(G_USER_DIRECTORY_PICTURES); break;
    case 9: dir = special(G_USER_DIRECTORY_PUBLIC_SHARE); break;
    case 10: dir = special(G_USER_DIRECTORY_VIDEOS); break;
    case 11: {
      Gstr exe(g_file_read_link("/proc/self/exe", nullptr));
      if (exe.get()) dir = path_dirname(exe.get());
      break;
    }
    case 12: dir = g_get_tmp_dir(); break;
    case 13: dir = joined(g_get_user_config_dir(), id); break;
    case 14:
    case 15: dir = joined(g_get_user_data_dir(), id); break;
    case 16: dir = joined(g_get_user_cache_dir(), id); break;
    case 17: dir = joined(joined(g_get_user_data_dir(), id), "logs"); break;
    case 18: dir = special(G_USER_DIRECTORY_DESKTOP); break;
    case 19: dir = joined(g_get_home_dir(), ".local/bin"); break;
    case 20: dir = joined(g_get_user_data_dir(), "fonts"); break;
    case 21: dir = g_get_home_dir(); break;
    case 22: dir = g_get_user_runtime_dir(); break;
    case 23: dir = special(G_USER_DIRECTORY_TEMPLATES); break;
  }
  if (dir.empty()) {
    return std::unexpected(std::string("the ") + kNames[code - 1] +
                           " directory is not known on this desktop");
  }
  return dir;
}

namespace {

std::expected<std::vector<std::string>, std::string> paths_arg(const CommandCall& call) {
  const json* value = json_get(call, "paths");
  std::vector<std::string> paths;
  if (value && value->is_array()) {
    for (const auto& p : *value) {
      if (!p.is_string()) break;
      paths.push_back(p.get<std::string>());
    }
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
  AppState* s = &app;
  Operations ops;
  ops["resolve_directory"] = [s](CommandCall&& call) {
    auto code = u64_arg(call, "directory");
    if (!code) return call.reply.error(code.error());
    auto path = command_opt_string_arg(call, "path");
    if (!path) return call.reply.error(path.error());
    auto dir = base_directory(*code, s->context.settings.identifier);
    if (!dir) return call.reply.error(dir.error());
    if (!*path) return call.reply.ok(*dir);
    std::array<std::string, 2> parts{*dir, **path};
    call.reply.ok(path_join(parts));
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
    call.reply.ok(path_basename(*path, ext->value_or("")));
  };
  app.groups["path"] = std::move(ops);
}

}  // namespace fw::groups
