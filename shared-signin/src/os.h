#pragma once

// The few operations of the sign-in folder whose form depends on the OS.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace signin::detail {

// Creates `dir` and its missing parents; `dir` itself is made readable only by this user. Fails
// unless `dir` then is a private folder (see is_private_dir).
std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir);

// Whether `dir` is a folder (not a link to one) owned by this user that nobody else may write to.
// The fallback base is a folder shared by all users, where another user could have made the
// folder, or a link of that name, first.
bool is_private_dir(const std::filesystem::path& dir);

enum class Created { Yes, AlreadyExists };

// Creates `file` only if nothing of that name exists yet (a link included) and writes `content`
// into it; a failed write is ignored.
std::expected<Created, std::string> create_new_file(const std::filesystem::path& file,
                                                    std::string_view content);

// The modification time of `file` itself (a link is not followed); none when unreadable.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> modified_time(
    const std::filesystem::path& file);

// Deletes `file` (never a folder); true when it is gone afterwards.
bool remove_file(const std::filesystem::path& file);

std::optional<std::string> read_file(const std::filesystem::path& file);

// Creates or truncates `file` and writes all of `text`; refuses to follow a link. False on failure.
bool write_file(const std::filesystem::path& file, std::string_view text);

unsigned long current_process_id();

}  // namespace signin::detail
