#pragma once
// The home lock: one core per home folder.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base.hpp"

namespace kestrin_core::server {

// Creates the home folder (mode 0700) and "core.lock" in it (mode 0600), and takes an
// exclusive lock on the file without waiting. The lock lasts while the returned file stays
// open. Another holder, in this process or any other, gives `already_running`; a holder this
// process can't signal, such as another user's process, gives `io` "the library is locked by
// another process", since no core of ours can be reached behind it.
Result<Fd> lock_home(const std::filesystem::path& home);

// The process holding a whole-file lock on the file (device numbers, inode), read from the
// text of /proc/locks; none when no line names it.
std::optional<pid_t> lock_holder(std::string_view proc_locks, unsigned major, unsigned minor,
                                 unsigned long inode);

} // namespace kestrin_core::server
