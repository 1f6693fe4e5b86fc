#pragma once
// Downloading the update archive in resumable pieces with retries, verifying its size and
// SHA-256, and clearing the downloads of other archives.

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/updater/manifest.hpp"
#include "app/updater/transport/client.hpp"
#include "base/result.hpp"

namespace kestrin_desktop::updater::transport {

inline constexpr std::uint64_t PIECE_SIZE = 8'388'608;
inline constexpr int ATTEMPTS_PER_PIECE = 3;
// The largest archive a manifest may announce: a release bundle is a fraction of it, and
// nothing larger is written to disk on a server's word.
inline constexpr std::uint64_t MAX_ARCHIVE_SIZE = std::uint64_t{1} << 30;

// The verified archive in "{updates}/{sha256}/{file name}", resuming the partial file a
// failed or killed earlier download left. The whole download has a deadline from its size
// (Config::min_rate and download_grace) and ends early when Config::cancel is set; a piece
// shorter than asked counts as a failed attempt. A failed write (a full disk) ends the download
// at once with the disk's error and the file's path, and removes the partial file.
base::Result<std::filesystem::path> download(std::string_view url, std::string_view user_agent,
                                             const Target& target, const std::filesystem::path& updates_dir,
                                             const Config& config = {});

// The file has the target's size and SHA-256.
base::Result<void> verify(const std::filesystem::path& file, const Target& target);

// Removes every download folder but the one of `keep` (all of them without one); problems
// are printed and the rest goes on.
void clear_old_downloads(const std::filesystem::path& updates_dir, std::optional<std::string_view> keep);

} // namespace kestrin_desktop::updater::transport
