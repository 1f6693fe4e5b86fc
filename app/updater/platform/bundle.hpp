#pragma once
// The bundle the program runs from: "{name}.app/Contents/bin/kestrin-desktop", with
// "Contents/Info.json" beside "bin".

#include <filesystem>
#include <optional>

namespace kestrin_desktop::updater::platform {

// The bundle holding `executable` (canonical, links resolved), or none.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// The running program's bundle, from /proc/self/exe.
std::optional<std::filesystem::path> running_bundle();

} // namespace kestrin_desktop::updater::platform
