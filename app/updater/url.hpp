#pragma once
// Where an offer leads: archive URLs resolved against the manifest's, on its own host only.

#include <optional>
#include <string>
#include <string_view>

namespace kestrin_desktop::updater {

// The target URL made absolute against the manifest URL: https, the manifest's own
// authority, no query, fragment, backslash, white space or control character, and no ".."
// climbing above the host. Nothing otherwise.
std::optional<std::string> resolve_url(std::string_view manifest_url, std::string_view target_url);

// The page to offer a copy that can't replace itself: the download target's URL, else the
// release notes, else the releases page.
std::string manual_download_url(std::string_view manifest_text, std::string_view manifest_url);

} // namespace kestrin_desktop::updater
