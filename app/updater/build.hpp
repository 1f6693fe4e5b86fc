#pragma once
// What this build of the desktop program is, as the updater compares it with a release.

#include <string_view>

namespace kestrin_desktop::updater::build {

inline constexpr std::string_view APP = "kestrin";
inline constexpr std::string_view ARTIFACT = "desktop";
inline constexpr std::string_view CHANNEL = "dev";
inline constexpr std::string_view VERSION = "0.0.0-dev-6";
// The release target this build installs, and the one a copy that can't replace itself
// offers as a download.
inline constexpr std::string_view TARGET = "linux-x86_64";
inline constexpr std::string_view DOWNLOAD_TARGET = "linux-x86_64-download";
inline constexpr std::string_view DISPLAY_NAME = "Kestrin Dev";
// What a release bundle's signed manifest must name.
inline constexpr std::string_view BUNDLE_IDENTIFIER = "org.kestrin-srs.desktop";

// Where releases come from unless KESTRIN_RELEASE_BASE_URL names another https base, and the
// public list of releases shown when a manifest gives no better link.
inline constexpr std::string_view RELEASE_ENDPOINT = "https://releases.kestrin-srs.org";
inline constexpr std::string_view RELEASES_PAGE = "https://kestrin-srs.org/releases";

} // namespace kestrin_desktop::updater::build
