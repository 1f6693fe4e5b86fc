/*
 * Finds the ".app" tree around an executable by resolving links, climbing three levels and
 * checking the tree's shape; a failed step gives none.
 */
#include "app/updater/platform/bundle.hpp"

#include <string>

#include "app/updater/platform/signature.hpp"

namespace kestrin_desktop::updater::platform {
namespace fs = std::filesystem;

std::optional<fs::path> bundle_of(const fs::path& executable) {
    std::error_code ec;
    auto exe = fs::canonical(executable, ec);
    if (ec)
        return std::nullopt;
    auto bundle = exe;
    // From "/opt/K.app/Contents/bin/kestrin-desktop" the three steps reach "bin", "Contents" and
    // "K.app"; a path too short to climb gives none.
    for (int up = 0; up < 3; ++up) {
        if (!bundle.has_relative_path())
            return std::nullopt;
        bundle = bundle.parent_path();
    }
    const auto contents = bundle / "Contents";
    if (bundle.extension() != ".app")
        return std::nullopt;
    for (const fs::path& part :
         {fs::path("Info.json"), fs::path(std::string(MANIFEST_NAME)), fs::path(std::string(SIGNATURE_NAME))})
        if (!fs::is_regular_file(contents / part, ec))
            return std::nullopt;
    return bundle;
}

std::optional<fs::path> running_bundle() { return bundle_of("/proc/self/exe"); }

} // namespace kestrin_desktop::updater::platform
