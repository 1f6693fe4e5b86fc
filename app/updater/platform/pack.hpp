#pragma once
// Making a release: listing a bundle's tree in its signed manifest, signing it, and packing
// the bundle into a zip archive with its modes and links.

#include <filesystem>
#include <string_view>

#include "app/updater/platform/signature.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::updater::platform {

// Every entry under `contents` but "Signature", parents first, in name order.
base::Result<BundleManifest> list_tree(const std::filesystem::path& contents, std::string_view identifier,
                                       std::string_view version);

// Writes "Signature/manifest.json" and "Signature/manifest.sig" into `contents`.
base::Result<void> write_signature(const std::filesystem::path& contents, const BundleManifest& manifest,
                                   std::string_view secret_hex);

// Packs the bundle folder as "{display name}.app/..." into a new zip archive.
base::Result<void> pack(const std::filesystem::path& bundle, const std::filesystem::path& archive);

} // namespace kestrin_desktop::updater::platform
