// The self-update commands' work (see update.h): the installer file in the
// update directory, the chunks appended to it, the install step and the exit
// timer that ends the shell once the installer runs.
#include "src/commands/update.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "common/fd.h"
#include "framework/main_thread.h"
#include "framework/page_events.h"
#include "src/base64.h"
#include "src/process.h"

namespace kavro {
namespace {

constexpr std::size_t kMaxNameBytes = 128;
constexpr std::array<std::string_view, 4> kSuffixes = {".exe", ".msi", ".appimage", ".deb"};
// From the install's answer to the exit request.
constexpr std::chrono::nanoseconds kExitDelay{900'000'000};

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool kept_in_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Group and others may not write to the update directory or the installer:
// what is written there is started later, as this user.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// Opens the update directory, creating it (and its missing parents) when it
// is not there. It lies in a temporary directory that every user can write
// to, so another user may have put something under its name first: a
// symbolic link there is not followed, and anything but a directory, or a
// directory of another owner, is refused. A directory of ours that others
// could write to (made under a lax file-creation mask) loses those bits.
std::expected<common::UniqueFd, std::string> open_update_directory(
    const std::filesystem::path& dir) {
  if (dir.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(dir.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  common::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (st.st_uid != geteuid()) {
    return std::unexpected(std::string("update directory not owned by this user"));
  }
  if ((st.st_mode & kOthersWrite) != 0 &&
      fchmod(fd.get(), st.st_mode & 07777 & ~kOthersWrite) != 0) {
    return std::unexpected(errno_text(errno));
  }
  return fd;
}

// Creates the installer file in the update directory, or empties the one
// there. What others may have placed there while the directory was open to
// them is refused before anything is emptied: a symbolic link (not
// followed), a file of another owner, anything but a plain file, or one with
// further hard links. Like the directory, the file loses the write bits of
// group and others.
std::expected<void, std::string> create_installer_file(const common::UniqueFd& dir,
                                                       const std::string& name) {
  common::UniqueFd file(openat(dir.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(errno_text(errno));
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return std::unexpected(errno_text(errno));
  if (st.st_uid != geteuid()) {
    return std::unexpected(std::string("installer file not owned by this user"));
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    return std::unexpected(std::string("installer file not a plain file"));
  }
  if ((st.st_mode & kOthersWrite) != 0 &&
      fchmod(file.get(), st.st_mode & 07777 & ~kOthersWrite) != 0) {
    return std::unexpected(errno_text(errno));
  }
  if (ftruncate(file.get(), 0) != 0) return std::unexpected(errno_text(errno));
  return {};
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `dir_path` still leads to the held directory and `file_path` to
// the file `file` (found in it through the handle).
bool names_same(const std::filesystem::path& dir_path, int dir, const struct stat& file,
                const std::string& file_path) {
  struct stat held {
  }, named_dir{}, named_file{};
  return fstat(dir, &held) == 0 && stat(dir_path.c_str(), &named_dir) == 0 &&
         same_inode(held, named_dir) && lstat(file_path.c_str(), &named_file) == 0 &&
         same_inode(file, named_file);
}

std::expected<void, std::string> write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Thread "kavro-upd-exit": sleeps, then asks the event loop to end with 0.
// The request goes through the GTK thread's queue, so the application is
// touched only while its loop runs. When the loop is gone already, the GTK
// thread is tearing the windows and web views down as the loop ends, and
// this thread ends the process with status 0 itself.
void* exit_after_installer(void* data) {
  pthread_setname_np(pthread_self(), "kavro-upd-exit");
  fw::App* app = static_cast<fw::App*>(data);
  std::this_thread::sleep_for(kExitDelay);
  if (!fw::main_thread::post([app] { (void)app->request_exit(0); })) {
    std::fflush(nullptr);
    _exit(0);
  }
  return nullptr;
}

// Starts the exit timer on a plain detached thread of its own.
std::expected<void, std::string> start_exit_timer(fw::App& app) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, exit_after_installer, &app);
  pthread_attr_destroy(&attr);
  if (error != 0) return std::unexpected(errno_text(error));
  return {};
}

}  // namespace

std::expected<std::string, std::string> installer_name(std::string_view filename) {
  const auto slash = filename.find_last_of("/\\");
  const std::string_view last =
      slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  std::string name;
  for (char c : last) {
    if (kept_in_name(c)) name.push_back(c);
  }
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string("bad installer name"));
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > kMaxNameBytes) return std::unexpected(std::string("bad installer name"));
  const std::string lower = ascii_lower(name);
  for (std::string_view suffix : kSuffixes) {
    if (lower.ends_with(suffix)) return name;
  }
  return std::unexpected(std::string("unsupported installer kind"));
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double percent =
      std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return percent >= 100.0 ? 100 : static_cast<std::int32_t>(percent);
}

nlohmann::ordered_json progress_payload(const UpdateProgress& progress) {
  return {
      {"received", progress.received}, {"total", progress.total}, {"percent", progress.percent}};
}

std::filesystem::path update_directory() {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "kavro-update";
}

std::string path_text(const std::string& path) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(path.data(), static_cast<gssize>(path.size())), g_free);
  return valid ? std::string(valid.get()) : std::string();
}

std::expected<std::string, std::string> begin_update(UpdateSlot& slot, std::string_view filename,
                                                     std::uint64_t total) {
  auto name = installer_name(filename);
  if (!name) return std::unexpected(name.error());
  const std::filesystem::path dir = update_directory();
  auto dir_fd = open_update_directory(dir);
  if (!dir_fd) return std::unexpected(dir_fd.error());
  if (auto made = create_installer_file(*dir_fd, *name); !made) {
    return std::unexpected(made.error());
  }

  const std::string path = (dir / *name).string();
  auto held = std::make_shared<const common::UniqueFd>(std::move(*dir_fd));
  auto slot_lock = slot.lock();
  if (!slot_lock) return std::unexpected(slot_lock.error());  // the empty file stays
  // An earlier download is forgotten; its file stays.
  slot_lock->download() = UpdateDownload{path, total, 0, std::move(held), std::move(*name)};
  return path;
}

std::expected<UpdateProgress, std::string> append_update_chunk(UpdateSlot& slot,
                                                               std::string_view data) {
  auto bytes = decode_base64_lenient(data);
  if (!bytes) return std::unexpected(std::string("bad base64"));

  UpdateProgress progress;
  {
    auto slot_lock = slot.lock();
    if (!slot_lock) return std::unexpected(slot_lock.error());
    if (!slot_lock->download()) return std::unexpected(std::string("no download in progress"));
    UpdateDownload& download = *slot_lock->download();
    // Opened and closed within the lock, so the append and the count go
    // together. A failing close is not reported: the bytes have been handed
    // over by then, and the install step's size check finds a file that did
    // not get them.
    if (!download.dir) return std::unexpected(errno_text(EBADF));
    common::UniqueFd file(openat(download.dir->get(), download.name.c_str(),
                                 O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(errno_text(errno));
    if (auto written = write_all(file.get(), *bytes); !written) {
      return std::unexpected(written.error());
    }
    download.received += bytes->size();
    progress.received = download.received;
    progress.total = download.total;
  }
  progress.percent = update_percent(progress.received, progress.total);
  return progress;
}

std::expected<InstallerStart, std::string> installer_start(UpdateSlot& slot) {
  UpdateDownload download;
  {
    auto slot_lock = slot.lock();
    if (!slot_lock) return std::unexpected(slot_lock.error());
    if (!slot_lock->download()) return std::unexpected(std::string("no download in progress"));
    // A copy: the download stays in the state.
    download = *slot_lock->download();
  }
  struct stat st {};
  if (!download.dir ||
      fstatat(download.dir->get(), download.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      st.st_size == 0 || static_cast<std::uint64_t>(st.st_size) != download.received) {
    return std::unexpected(std::string("incomplete download"));
  }
  if (download.total != 0 && download.total != download.received) {
    return std::unexpected(std::string("size mismatch"));
  }
  // The start goes by the path: it must still lead to this directory and
  // this file, not to what someone put in their place.
  if (!names_same(std::filesystem::path(download.path).parent_path(), download.dir->get(), st,
                  download.path)) {
    return std::unexpected(fmt::format("Failed to start installer: {}", errno_text(ESTALE)));
  }

  const std::string name =
      ascii_lower(path_text(std::filesystem::path(download.path).filename().string()));
  InstallerStart start{download.path, {}, false, download.dir, download.name};
  if (name.ends_with(".exe") || name.ends_with(".msi")) {
    start.command = {download.path, "/S", "/UPDATE", "/R"};
  } else if (name.ends_with(".appimage")) {
    start.command = {download.path};
    start.make_executable = true;
  } else {
    start.command = {"xdg-open", download.path};
  }
  return start;
}

std::expected<std::string, std::string> install_update(fw::App& app, UpdateSlot& slot) {
  auto start = installer_start(slot);
  if (!start) return std::unexpected(start.error());
  if (start->make_executable) {
    struct stat st {};
    if (fstatat(start->dir->get(), start->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      (void)fchmodat(start->dir->get(), start->name.c_str(), 0755, 0);
    }
  }
  // Process boundary: the installer (or the opener) runs on by itself with
  // our standard input and its output discarded; it is never waited for.
  auto started = spawn_process(start->command, ChildOutput::Discard);
  if (!started)
    return std::unexpected(fmt::format("Failed to start installer: {}", started.error()));
  if (!start_exit_timer(app)) {
    // Without its timer the shell still has to make way for the installer:
    // it ends as soon as this command has answered.
    (void)app.request_exit(0);
  }
  return start->path;
}

fw::Result<void> emit_update_progress(fw::App& app, const UpdateProgress& progress) {
  return fw::emit_page_event(app, kUpdateProgressEvent, progress_payload(progress));
}

}  // namespace kavro
