#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download_state.h"
#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace pelmo {

// Prepares the one download of an installer, replacing any download in progress.
shell::Answer update_begin(DownloadState& slot, const std::string& filename, std::uint64_t total);
// Appends one base64 piece to the download and reports the progress to every page.
shell::Answer update_chunk(const shell::App& app, DownloadState& slot, const std::string& data);
// Starts the complete installer by its kind; the program ends shortly after.
shell::Answer update_install(const shell::App& app, DownloadState& slot,
                             const std::optional<shell::WebviewWindow>& caller);

}  // namespace pelmo
