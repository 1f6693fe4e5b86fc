#pragma once
// The home lock: one core per home folder.

#include <filesystem>

#include "core/base.hpp"

namespace kestrin_core::server {

// Creates the home folder and "core.lock" in it, and takes an exclusive lock on the file
// without waiting. The lock lasts while the returned file stays open. Another holder, in
// this process or any other, gives `already_running`.
Result<Fd> lock_home(const std::filesystem::path& home);

} // namespace kestrin_core::server
