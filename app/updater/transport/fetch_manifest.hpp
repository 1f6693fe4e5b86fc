#pragma once
// The manifest request: conditional on the ETag of the last body kept, capped in size.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/updater/transport/client.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::updater::transport {

inline constexpr std::size_t MANIFEST_LIMIT = 262'144;

// Kept in memory by the updater thread for its whole life.
struct ManifestCache {
    std::optional<std::string> url;
    std::optional<std::string> etag;
    std::optional<std::string> body;
};

base::Result<std::string> fetch_manifest(ManifestCache& cache, std::string_view url,
                                         std::string_view user_agent, std::chrono::milliseconds time_limit,
                                         const Config& config = {});

} // namespace kestrin_desktop::updater::transport
