#include "app/updater/platform/bundle.hpp"

namespace kestrin_desktop::updater::platform {
namespace fs = std::filesystem;

std::optional<fs::path> bundle_of(const fs::path& executable) {
    std::error_code ec;
    auto exe = fs::canonical(executable, ec);
    if (ec)
        return std::nullopt;
    auto bundle = exe;
    for (int up = 0; up < 3; ++up) {
        if (!bundle.has_relative_path())
            return std::nullopt;
        bundle = bundle.parent_path();
    }
    if (bundle.extension() != ".app" || !fs::is_regular_file(bundle / "Contents" / "Info.json", ec))
        return std::nullopt;
    return bundle;
}

std::optional<fs::path> running_bundle() { return bundle_of("/proc/self/exe"); }

} // namespace kestrin_desktop::updater::platform
