#pragma once
// The installation's rollout number, 0 to 99, kept in "update-bucket" in the updates folder
// so an installation keeps its place across releases.

#include <filesystem>

#include "base/result.hpp"

namespace kestrin_desktop::updater {

// Reads the number; a missing or unreadable file, or one that doesn't parse, is replaced by
// a fresh random value first. A valid file is never rewritten.
base::Result<unsigned> rollout_number(const std::filesystem::path& updates_dir);

} // namespace kestrin_desktop::updater
