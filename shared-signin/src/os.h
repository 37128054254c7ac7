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
// unless `dir` can then be claimed (see claim_private_dir).
std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir);

// Whether `dir` is a folder of this user and not a link to one; when it is, it is narrowed to
// owner-only access first. A sibling app may have made it under a loose umask, which is no reason
// to stop using it, but the fallback base is a folder shared by all users, where another user
// could have made the folder, or a link of that name, first: those are refused.
bool claim_private_dir(const std::filesystem::path& dir);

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

// The content of `file` when it is a plain file of this user (a link is not followed); none
// otherwise. Whatever another user left in the folder while it was open to them is not believed.
std::optional<std::string> read_own_file(const std::filesystem::path& file);

// Creates `file`, or empties a plain file of this user, and writes all of `text`; refuses a link
// and a file of another user. False on failure.
bool write_own_file(const std::filesystem::path& file, std::string_view text);

unsigned long current_process_id();

}  // namespace signin::detail
