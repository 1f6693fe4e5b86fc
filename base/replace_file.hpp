#pragma once
// Files replaced whole: the text goes to a temporary file beside the target, which is then
// renamed over it, so a reader meets the old file or the new one and never half of either.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace base {

enum class Durability : std::uint8_t {
    None, // survives the program, not a power cut
    Data, // the bytes reach the disk before the rename
    Full, // and the folder's new entry after it
};

struct ReplaceOptions {
    // Before the umask; `exact` sets it regardless (files holding secrets).
    mode_t mode = 0666;
    bool exact = false;
    Durability durability = Durability::None;
};

// Writes all of `text` to `fd`, continuing partial writes and retrying interrupted ones;
// 0 or errno.
[[nodiscard]] int write_all(int fd, std::string_view text);

// Flushes the folder's entries to disk, so a file just created or renamed in it stays there.
// An empty path is the working folder. 0 or errno.
[[nodiscard]] int sync_folder(const std::filesystem::path& dir);

// 0, or the errno of the step that failed. The temporary file, named ".{name}.{pid}.{n}.tmp"
// so that folder listings pass over it and concurrent writers never share one, never stays
// behind, and is made afresh: a link planted at its name is refused, not followed.
[[nodiscard]] int replace_file(const std::filesystem::path& path, std::string_view text,
                               const ReplaceOptions& options = {});

} // namespace base
