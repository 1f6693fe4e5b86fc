#pragma once
// The ready signal: with QUARN_READY_DIR naming a folder, the process writes one line of JSON
// there when its first window shows, {"pid":…,"bundle_id":…,"ready_ms":…,"quarn":"0.0.1"}, in a
// file named after the program and the process id, and removes it when its event loop ends or
// the process exits. Test harnesses and launchers wait for the file; "ready_ms" is the
// process's age then.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::ready_signal {

inline constexpr std::string_view QUARN_VERSION = "0.0.1";

// Writes the ready file the first time it is called; later calls do nothing. Failures are silent.
void ready();
// Removes the file written, if any. Skips when `ready` holds the lock (an exit during it).
void remove_ready_file();

// The program's name for an executable: the "identifier" of its bundle's Contents/Info.json
// when it runs as <name>.app/Contents/bin/<program> and that identifier isn't empty, else its
// file name ("quarn-app" when it has none).
std::string app_name_of(const std::filesystem::path& exe);
// The file's name for a program name and process id: "/" and "\" become "_".
std::string file_name(std::string_view app_name, std::uint64_t pid);
// The file's line, with its newline; an app name that isn't UTF-8 is written as "".
std::string content(std::string_view app_name, std::uint64_t pid, std::uint64_t ready_ms);
// Writes the file into `dir` (made with its parents, mode 0700) through a temporary file renamed
// into place; its path, or none when any step failed.
std::optional<std::filesystem::path> write(const std::filesystem::path& dir, std::string_view app_name,
                                           std::uint64_t pid, std::uint64_t ready_ms);

// How long the process has run: from its start as the kernel keeps it to the boot clock now;
// none when that can't be read or the clock is behind the start.
std::optional<std::chrono::milliseconds> process_uptime();
// The same from the text of /proc/self/stat (its start, field 22, in clock ticks since boot),
// the clock's ticks per second and the boot clock now.
std::optional<std::chrono::milliseconds> uptime_from_stat(std::string_view stat, long ticks_per_second,
                                                          std::chrono::milliseconds boot_now);

} // namespace quarn::ready_signal
