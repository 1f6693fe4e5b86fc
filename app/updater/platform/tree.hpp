#pragma once
// The strict walk over a staged bundle: exactly the signed entries, each with its type, mode,
// owner, size and link target, no file with a second name, and (when asked) every file's
// SHA-256 again.

#include <filesystem>

#include "app/updater/platform/signature.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::updater::platform {

enum class Hashing : bool { Skip, Check };

base::Result<void> verify_tree(const std::filesystem::path& contents, const BundleManifest& manifest,
                               Hashing hashing);

// Removes a tree this user owns, making its folders writable first (a bundle's folders may
// be read-only). Links are removed, never followed.
base::Result<void> force_remove(const std::filesystem::path& path);

} // namespace kestrin_desktop::updater::platform
