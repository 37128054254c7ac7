#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace pelmo {

// The installer that the page is handing over piece by piece.
struct Download {
  std::filesystem::path path;
  std::uint64_t total = 0;  // 0: the page did not know the size
  std::uint64_t received = 0;
};

// The updater's one download in progress, shared by the update commands through the shell's
// managed state.
struct DownloadState {
  std::mutex lock;
  std::optional<Download> download;
};

}  // namespace pelmo
