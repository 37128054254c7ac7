#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download_state.h"
#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace pelmo {

inline constexpr std::string_view kUpdateProgressEvent = "pelmo://update-progress";

inline constexpr std::string_view kBadInstallerName = "bad installer name";
inline constexpr std::string_view kUnsupportedInstallerKind = "unsupported installer kind";
inline constexpr std::string_view kStatePoisoned = "state poisoned";
inline constexpr std::string_view kBadBase64 = "bad base64";
inline constexpr std::string_view kNoDownloadInProgress = "no download in progress";
inline constexpr std::string_view kIncompleteDownload = "incomplete download";
inline constexpr std::string_view kSizeMismatch = "size mismatch";
inline constexpr std::string_view kFailedToStartInstaller = "Failed to start installer: ";
inline constexpr std::string_view kUpdateNotOwnPage = "update: not the application's own page";

// The longest installer name kept, in bytes.
inline constexpr std::size_t kMaxInstallerName = 128;

// How long the program lives on after an installer has started: the page still gets its answer.
inline constexpr std::chrono::milliseconds kExitDelay{900};

enum class InstallerKind { Exe, Msi, AppImage, Deb };

// The bytes of base64 text in the standard alphabet. Blanks, tabs, line feeds and carriage
// returns are skipped and the first '=' ends the text; bits left over at the end are dropped, so
// padding is optional. None when any other character comes before the first '='.
std::optional<std::string> decode_base64(std::string_view text);

// Keeps ASCII letters, digits, '-', '.' and '_', dropping everything else, then trims dots at both
// ends. Whatever the page sends, the result names a file inside the download folder.
std::string sanitize_installer_name(std::string_view filename);

// The kind by the name's ending in any letter case.
std::optional<InstallerKind> installer_kind(std::string_view name);

// -1 when the total is unknown (0); otherwise received * 100 / total rounded to the nearest whole
// number (halves away from zero), at most 100.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// The program and its arguments that start an installer of this kind from `file`.
std::vector<std::string> installer_command(InstallerKind kind, const std::filesystem::path& file);

// The folder that downloads go to: under XDG_RUNTIME_DIR when it is set, which only this user can
// write to; otherwise in the temporary folder with the user's id in the name, so that another
// user's folder of the same purpose never stands in the way.
std::filesystem::path download_folder();

// Prepares the one download of an installer, replacing any download in progress.
shell::Answer update_begin(DownloadState& slot, const std::string& filename, std::uint64_t total);
// Appends one base64 piece to the download and reports the progress to every page.
shell::Answer update_chunk(const shell::App& app, DownloadState& slot, std::string_view data);
// Starts the complete installer by its kind when the caller is the application's own page; the
// program ends shortly after.
shell::Answer update_install(const shell::App& app, DownloadState& slot,
                             const std::optional<shell::WebviewWindow>& caller);

}  // namespace pelmo
