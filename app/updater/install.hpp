#pragma once
// How this installation can be updated, and the start-up removal of earlier staging folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrin_desktop::updater {

enum class InstallKind : std::uint8_t {
    SelfUpdate, // the running bundle can be replaced in place
    ManualOnly, // it sits where this user can't write: newer releases are offered as a download
    NotBundled, // the program doesn't run from a bundle
};

InstallKind install_kind_of(const std::optional<std::filesystem::path>& bundle);
InstallKind install_kind();

// Why the program at `executable` doesn't update itself, as one line, when it runs outside an
// installed tree: a build folder (a CMake build, found by its CMakeCache.txt) is never replaced,
// and neither is any other folder without the install's signed listing. None for an installed
// tree.
std::optional<std::string> not_installed_note(const std::filesystem::path& executable);

// Removes every ".Kestrin-update-" folder beside `bundle` (the staged builds never swapped in,
// and the old builds a swap left); each failure is printed and the rest goes on.
void remove_staged_updates_beside(const std::filesystem::path& bundle);
void remove_staged_updates();

} // namespace kestrin_desktop::updater
