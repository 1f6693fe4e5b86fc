/*
 * Finds out whether the running copy can be replaced, and clears staging folders left beside it.
 * install_kind and remove_staged_updates look up the running bundle and pass it to the variants
 * that take a path, which do the work. not_installed_note words the reason when a program lies
 * outside a bundle. The removal reports failures by printing them and returns nothing, so it can't
 * stop its caller.
 */
#include "app/updater/install.hpp"

#include <unistd.h>

#include "app/updater/error.hpp"
#include "app/updater/platform/bundle.hpp"
#include "app/updater/platform/stage.hpp"
#include "app/updater/platform/tree.hpp"
#include "base/utf8.hpp"

namespace kestrin_desktop::updater {
namespace fs = std::filesystem;

InstallKind install_kind_of(const std::optional<fs::path>& bundle) {
    if (!bundle)
        return InstallKind::NotBundled;
    auto parent = bundle->parent_path();
    // Replacing a folder changes entries in its parent, so both must be writable. access() also
    // fails for a path that doesn't exist, which then counts as ManualOnly.
    if (parent.empty() || ::access(parent.c_str(), W_OK) != 0 || ::access(bundle->c_str(), W_OK) != 0)
        return InstallKind::ManualOnly;
    return InstallKind::SelfUpdate;
}

InstallKind install_kind() { return install_kind_of(platform::running_bundle()); }

std::optional<std::string> not_installed_note(const fs::path& executable) {
    if (platform::bundle_of(executable))
        return std::nullopt;
    // Links are resolved first, so a program started through a link is judged by the folder it
    // really lies in. If that fails, the path is used as given.
    std::error_code ec;
    auto exe = fs::canonical(executable, ec);
    if (ec)
        exe = executable;
    // Climbs from the program's folder and stops at the root: for /src/build/app/x it looks in
    // /src/build/app, /src/build and /src. An error while looking counts as no file there.
    for (auto dir = exe.parent_path(); dir.has_relative_path(); dir = dir.parent_path())
        if (fs::is_regular_file(dir / "CMakeCache.txt", ec))
            return "not updating the build in " + dir.string() +
                   ": a build folder is never replaced (scripts/install installs a copy that updates itself)";
    return "not updating " + exe.parent_path().string() +
           ": it is no installed copy (scripts/install installs one that updates itself)";
}

void remove_staged_updates_beside(const fs::path& bundle) {
    auto parent = bundle.parent_path();
    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    if (ec)
        return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().native();
        if (!base::utf8::is_valid(name) || name.size() <= 15 || !name.starts_with(platform::STAGING_PREFIX))
            continue;
        std::error_code type_ec;
        // is_directory follows links, so a link to a folder passes it; the second test keeps such
        // a link from being removed as a staged build.
        if (!entry.is_directory(type_ec) || entry.is_symlink(type_ec)) {
            print_line("could not remove an earlier Kestrin update at " + entry.path().string() +
                       ": it is not a folder");
            continue;
        }
        if (auto removed = platform::force_remove(entry.path()); !removed)
            print_line("could not remove an earlier Kestrin update at " + entry.path().string() + ": " +
                       removed.error().message);
    }
}

void remove_staged_updates() {
    if (auto bundle = platform::running_bundle())
        remove_staged_updates_beside(*bundle);
}

} // namespace kestrin_desktop::updater
