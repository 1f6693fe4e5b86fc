#pragma once
// The durable-write steps the hub's own files (node key, devices) share.

#include <filesystem>
#include <string_view>

#include "core/base.hpp"

namespace kestrin_core::hub::file_io {

// Writes all of `data` to `fd`, continuing partial writes and retrying interrupted ones.
Result<void> write_all(int fd, std::string_view data);

// Flushes the folder's entries to disk, so a file just created or renamed in it stays there.
// An empty path is the working folder.
Result<void> sync_folder(const std::filesystem::path& dir);

} // namespace kestrin_core::hub::file_io
