#include "update.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "panel_address.h"
#include "process.h"
#include "update_files.h"

namespace pelmo {
namespace {

constexpr std::string_view kDownloadFolderName = "pelmo-update";

struct Ending {
  std::string_view suffix;
  InstallerKind kind;
};
// Checked in this order.
constexpr std::array kEndings{
    Ending{".exe", InstallerKind::Exe},
    Ending{".msi", InstallerKind::Msi},
    Ending{".appimage", InstallerKind::AppImage},
    Ending{".deb", InstallerKind::Deb},
};

// What a character of base64 text stands for: its six bits, or one of these.
constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kBlank = -2;
constexpr std::int8_t kEnd = -3;

constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(kInvalid);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  for (const char blank : {' ', '\t', '\n', '\r'})
    values[static_cast<unsigned char>(blank)] = kBlank;
  values['='] = kEnd;
  return values;
}();

bool kept_in_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_any_case(std::string_view name, std::string_view lower_suffix) {
  if (name.size() < lower_suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - lower_suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (ascii_lower(tail[i]) != lower_suffix[i]) return false;
  }
  return true;
}

shell::Answer fail(std::string_view text) { return std::unexpected(std::string(text)); }

// std::mutex has no poisoning: a holder that leaves by an exception releases it, and nothing done
// under this lock can leave the record half changed (each step assigns whole values). What can
// still fail is taking the lock itself, which the system may refuse; that is the poisoned lock's
// answer here.
std::expected<std::unique_lock<std::mutex>, std::string> lock_state(DownloadState& slot) {
  try {
    return std::unique_lock(slot.lock);
  } catch (const std::system_error&) {
    return std::unexpected(std::string(kStatePoisoned));
  }
}

// Ends the program once the installer has had its head start. When the loop has already ended
// and something still keeps the process alive, the process ends here, with its ordinary exit
// clean-up.
void exit_after_delay(shell::App app) {
  std::thread([app = std::move(app)] {
    std::this_thread::sleep_for(kExitDelay);
    // The loop is gone: nothing else will end the process.
    if (!app.request_exit(0)) std::exit(0);  // NOLINT(concurrency-mt-unsafe)
  }).detach();
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  char* out = bytes.data();
  std::uint32_t bits = 0;
  int pending = 0;
  const auto value_of = [](char c) { return kBase64Values[static_cast<unsigned char>(c)]; };
  for (std::size_t at = 0; at < text.size();) {
    // Four plain characters on a byte boundary are three bytes; anything else goes one by one.
    if (pending == 0 && text.size() - at >= 4) {
      const std::int8_t a = value_of(text[at]), b = value_of(text[at + 1]),
                        c = value_of(text[at + 2]), d = value_of(text[at + 3]);
      if ((a | b | c | d) >= 0) {
        const auto quad = (static_cast<std::uint32_t>(a) << 18) |
                          (static_cast<std::uint32_t>(b) << 12) |
                          (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
        *out++ = static_cast<char>(quad >> 16);
        *out++ = static_cast<char>(quad >> 8);
        *out++ = static_cast<char>(quad);
        at += 4;
        continue;
      }
    }
    const std::int8_t value = value_of(text[at++]);
    if (value >= 0) {
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
      pending += 6;
      if (pending >= 8) {
        pending -= 8;
        *out++ = static_cast<char>(bits >> pending);
      }
    } else if (value == kEnd) {
      break;
    } else if (value == kInvalid) {
      return std::nullopt;
    }
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return bytes;
}

std::string sanitize_installer_name(std::string_view filename) {
  std::string name;
  for (const char c : filename) {
    if (kept_in_name(c)) name += c;
  }
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of('.') - first + 1);
}

std::optional<InstallerKind> installer_kind(std::string_view name) {
  for (const auto& [suffix, kind] : kEndings) {
    if (ends_with_any_case(name, suffix)) return kind;
  }
  return std::nullopt;
}

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double percent =
      std::round(static_cast<double>(received) * 100.0 / static_cast<double>(total));
  return percent >= 100.0 ? 100 : static_cast<std::int32_t>(percent);
}

std::vector<std::string> installer_command(InstallerKind kind, const std::filesystem::path& file) {
  switch (kind) {
    case InstallerKind::Exe:
    case InstallerKind::Msi:
      // "start" takes its first quoted argument as a window title: the empty one keeps the path
      // from being read as one.
      return {"cmd", "/C", "start", "", file.string(), "/S", "/UPDATE", "/R"};
    case InstallerKind::AppImage:
      return {file.string()};
    case InstallerKind::Deb:
      break;
  }
  return {"xdg-open", file.string()};
}

std::filesystem::path download_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && *runtime != '\0') {
    return std::filesystem::path(runtime) / kDownloadFolderName;
  }
  return update_files::temp_folder() /
         (std::string(kDownloadFolderName) + "-" + update_files::user_id_text());
}

shell::Answer update_begin(DownloadState& slot, const std::string& filename, std::uint64_t total) {
  const std::string name = sanitize_installer_name(filename);
  if (name.empty() || name.size() > kMaxInstallerName) return fail(kBadInstallerName);
  if (!installer_kind(name)) return fail(kUnsupportedInstallerKind);
  const std::filesystem::path folder = download_folder();
  if (auto created = update_files::create_download(folder, name); !created) {
    return fail(created.error());
  }
  auto lock = lock_state(slot);
  if (!lock) return fail(lock.error());
  slot.download = Download{folder / name, total, 0};
  return nullptr;
}

shell::Answer update_chunk(const shell::App& app, DownloadState& slot, std::string_view data) {
  const auto bytes = decode_base64(data);
  if (!bytes) return fail(kBadBase64);
  nlohmann::ordered_json progress;
  {
    auto lock = lock_state(slot);
    if (!lock) return fail(lock.error());
    if (!slot.download) return fail(kNoDownloadInProgress);
    Download& download = *slot.download;
    if (auto appended = update_files::append(download.path, *bytes); !appended) {
      return fail(appended.error());
    }
    download.received += bytes->size();
    progress["received"] = download.received;
    progress["total"] = download.total;
    progress["percent"] = progress_percent(download.received, download.total);
  }
  app.emit(kUpdateProgressEvent, progress);
  return nullptr;
}

shell::Answer update_install(const shell::App& app, DownloadState& slot,
                             const std::optional<shell::WebviewWindow>& caller) {
  // Any https page of the maker's domain may hand over a download; only the application's own
  // page may have it run.
  if (!caller || !is_panel_page(*caller)) return fail(kUpdateNotOwnPage);
  auto lock = lock_state(slot);
  if (!lock) return fail(lock.error());
  if (!slot.download) return fail(kNoDownloadInProgress);
  const Download& download = *slot.download;
  const auto length = update_files::length(download.path);
  if (!length || *length == 0 || *length != download.received) return fail(kIncompleteDownload);
  if (download.total != 0 && download.total != download.received) return fail(kSizeMismatch);

  const InstallerKind kind =
      installer_kind(download.path.filename().string()).value_or(InstallerKind::Deb);
  if (kind == InstallerKind::AppImage) {
    // A download is written without the run bit, and an AppImage is started as a program.
    if (auto runnable = update_files::make_runnable(download.path); !runnable) {
      return fail(std::string(kFailedToStartInstaller) + runnable.error());
    }
  }
  if (auto started = start_program(installer_command(kind, download.path), ChildOutput::Inherit);
      !started) {
    return fail(std::string(kFailedToStartInstaller) + started.error());
  }
  // The installer reads the file from now on: a later chunk must not change it under its feet,
  // nor a second install start it twice while the program ends.
  slot.download.reset();
  exit_after_delay(app);
  return nullptr;
}

}  // namespace pelmo
