#pragma once
// Unpacking a downloaded archive beside the running bundle, after its signature, identifier
// and version check out: only the signed entries, each created fresh and hashed as it is
// written, in a new private folder.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/updater/build.hpp"
#include "app/updater/platform/signature.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::updater::platform {

inline constexpr std::string_view STAGING_PREFIX = ".Kestrin-update-";

struct StageLimits {
    std::uint64_t max_entries = 100'000;
    std::uint64_t max_bytes = std::uint64_t{4} << 30;
    // The archive's central directory, which is read whole before anything is checked; as
    // large as the signed listing may be.
    std::uint64_t max_index_bytes = std::uint64_t{64} << 20;
};

struct StagedBundle {
    std::filesystem::path app;    // the unpacked bundle inside its staging folder
    std::filesystem::path bundle; // the running bundle it replaces
    BundleManifest manifest;      // what was verified, checked again before the swap
};

// Stages `archive` for `version` beside `bundle`. Each call makes a new folder
// ".Kestrin-update-{version}-{unique}" of mode 0700 and removes no other; a refused archive
// leaves no folder behind.
// A signed listing of a version that sorts before `running` is refused.
base::Result<StagedBundle> stage(const std::filesystem::path& archive, std::string_view version,
                                 const std::filesystem::path& bundle, const std::vector<PublicKey>& trusted,
                                 const StageLimits& limits = {}, std::string_view running = build::VERSION);

// The same beside the running bundle, trusting the release keys.
base::Result<StagedBundle> stage(const std::filesystem::path& archive, std::string_view version);

} // namespace kestrin_desktop::updater::platform
