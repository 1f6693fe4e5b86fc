#pragma once
// A per-user folder for files the application hands to others (dropped file contents, for
// one), and exclusive creation of files in it: nothing another user made or swapped in is
// ever followed or overwritten.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fd.hpp"
#include "base/result.hpp"

namespace quarn::app {

// $XDG_RUNTIME_DIR when it is set and private to us, otherwise "<temp>/quarn-<uid>" made 0700.
// Either must be a real folder (no symlink) owned by us.
base::Result<std::string> user_temp_base();

// Makes `path` a folder of mode 0700 unless it exists; then refuses it unless it is a real
// folder owned by us, and takes away any access others had.
base::Result<std::string> private_folder(const std::string& path);

struct ExclusiveFile {
    base::Fd fd;
    std::string path;
};

// How a taken name is told apart: "stem (2).ext", or "stem 2.ext" as dropped files are named.
enum class Numbering : std::uint8_t { Parenthesised, Spaced };

// A new file in `folder` named `name`, or "stem (2).ext", "stem (3).ext", … when that name is
// taken; never follows a symlink and never opens an existing file.
base::Result<ExclusiveFile> create_exclusive(const std::string& folder, std::string_view name,
                                             Numbering numbering = Numbering::Parenthesised);

} // namespace quarn::app
