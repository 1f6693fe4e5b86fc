#pragma once
// The installed tree the program runs from: "{name}.app/Contents/bin/kestrin-desktop", with
// "Contents/Info.json" and the tree's own signed listing ("Contents/Signature/manifest.json" and
// "manifest.sig", written by the install step or a release) beside "bin". A build folder has no
// listing, so the updater never takes one for a tree it may replace.

#include <filesystem>
#include <optional>

namespace kestrin_desktop::updater::platform {

// The installed tree holding `executable` (canonical, links resolved), or none.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// The running program's tree, from /proc/self/exe.
std::optional<std::filesystem::path> running_bundle();

} // namespace kestrin_desktop::updater::platform
