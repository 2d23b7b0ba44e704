// The self-update: a page streams an installer into a file of the
// "kavro-update" directory in base64 chunks, the progress goes to the pages
// as the "kavro://update-progress" event, and the install step checks the
// file, starts it (or hands it to the desktop's opener) and quits the shell.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "src/update_slot.h"

namespace kavro {

inline constexpr std::string_view kUpdateProgressEvent = "kavro://update-progress";

struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;  // 0: unknown
  std::int32_t percent = -1;
};

// The installer's file name in the update directory: the page's name
// without any directory part (after the last "/" or "\"), only ASCII
// letters, digits, "-", "." and "_" kept, dots at both ends removed. Fails
// with "bad installer name" when that leaves nothing or more than 128 bytes,
// and with "unsupported installer kind" when it ends (in any letter case) in
// none of ".exe", ".msi", ".appimage", ".deb".
std::expected<std::string, std::string> installer_name(std::string_view filename);

// received of total as a whole percent (halves away from zero), at most
// 100; -1 when the total is unknown (0).
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// The event's payload: {"received":…,"total":…,"percent":…}, in this order.
nlohmann::ordered_json progress_payload(const UpdateProgress& progress);

// The system's temporary directory (TMPDIR when set, else "/tmp") joined
// with "kavro-update".
std::filesystem::path update_directory();

// kavro_update_begin's work: makes the empty installer file and makes it the
// download in progress. Answers the file path. Neither the directory nor the
// file may be a symbolic link or belong to another user ("update directory
// not owned by this user", "installer file not owned by this user"); the
// file must be a plain file with no other hard link ("installer file not a
// plain file"); both lose any write bits of group and others.
std::expected<std::string, std::string> begin_update(UpdateSlot& slot, std::string_view filename,
                                                     std::uint64_t total);

// kavro_update_chunk's work: decodes one base64 chunk and appends it to the
// download's file. Answers the progress after it.
std::expected<UpdateProgress, std::string> append_update_chunk(UpdateSlot& slot,
                                                               std::string_view data);

// How an installer is started: the program and its arguments, and whether
// its execute bits are set first.
struct InstallerStart {
  std::string path;
  std::vector<std::string> command;
  bool make_executable = false;
  // Where the file lies, as begin checked it (see UpdateDownload).
  std::shared_ptr<const common::UniqueFd> dir;
  std::string name;
};

// The download's installer once its file is complete: of `received` bytes,
// and of the announced total when there was one ("incomplete download",
// "size mismatch" otherwise), while the path still names the file that
// begin made in the directory it checked ("Failed to start installer:
// Stale file handle" otherwise). The start goes by the file name's suffix.
std::expected<InstallerStart, std::string> installer_start(UpdateSlot& slot);

// kavro_update_install's work: starts the installer, then the exit timer.
// Answers the file path.
std::expected<std::string, std::string> install_update(fw::App& app, UpdateSlot& slot);

// Emits the progress event to every page that listens for it.
fw::Result<void> emit_update_progress(fw::App& app, const UpdateProgress& progress);

// The page's text for a path: its bytes read as UTF-8, invalid sequences
// replaced by U+FFFD.
std::string path_text(const std::string& path);

}  // namespace kavro
