#pragma once

// The file and process operations of the updater whose form depends on the OS.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::update_files {

// The temporary folder as the environment names it.
std::filesystem::path temp_folder();
// Text that names this user in a folder name.
std::string user_id_text();

// Creates `dir` (with its parents) readable only by this user, or checks the one that is there.
// Fails with a file-system error text unless `dir` is a folder, not a link, owned by this user
// and closed to everyone else; then creates or empties `name` in it without following a link.
std::expected<void, std::string> create_download(const std::filesystem::path& dir,
                                                 const std::string& name);

// Appends `bytes` to the existing `file` (a link is not followed). When the write fails, the file
// is cut back to the length it had before; should even that fail, its length no longer matches
// what was counted and install refuses it.
std::expected<void, std::string> append(const std::filesystem::path& file, std::string_view bytes);

// The length of the regular file `file` itself; none when there is no such file.
std::optional<std::uint64_t> length(const std::filesystem::path& file);

// Lets the owner run `file`.
std::expected<void, std::string> make_runnable(const std::filesystem::path& file);

}  // namespace pelmo::update_files
