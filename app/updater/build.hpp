#pragma once
// What this build of the desktop program is, as the updater compares it with a release.

#include <string_view>

namespace kestrin_desktop::updater::build {

inline constexpr std::string_view app = "kestrin";
inline constexpr std::string_view artifact = "desktop";
inline constexpr std::string_view channel = "dev";
inline constexpr std::string_view version = "0.0.0-dev-6";
// The release target this build installs, and the one a copy that can't replace itself
// offers as a download.
inline constexpr std::string_view target = "linux-x86_64";
inline constexpr std::string_view download_target = "linux-x86_64-download";
inline constexpr std::string_view display_name = "Kestrin Dev";
// What a release bundle's signed manifest must name.
inline constexpr std::string_view bundle_identifier = "org.kestrin-srs.desktop";

// Where releases come from unless KESTRIN_RELEASE_BASE_URL names another https base, and the
// public list of releases shown when a manifest gives no better link.
inline constexpr std::string_view release_endpoint = "https://releases.kestrin-srs.org";
inline constexpr std::string_view releases_page = "https://kestrin-srs.org/releases";

} // namespace kestrin_desktop::updater::build
