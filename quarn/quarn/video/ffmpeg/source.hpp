#pragma once
// Opening an asset. A path opens through the file protocol only, so a ":" in a file name never
// names a protocol; a URL opens through the network protocols only, so a playlist inside a
// remote file can't reach local files. The video's header pairs go with HTTP requests.

#include <atomic>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "quarn/quarn/video/backend.hpp"
#include "quarn/quarn/video/ffmpeg/av.hpp"

namespace quarn::video::ffmpeg {

// The protocols a URL source and anything it refers to may use.
inline constexpr const char* URL_PROTOCOLS = "http,https,tcp,tls,crypto";

// A URL has a scheme and only the characters a URL may hold (percent escapes for the rest).
// Fails with "invalid URL: " and the text.
base::Result<void> check_url(std::string_view text);

// The header pairs as one "Name: value" line each, as FFmpeg's HTTP protocol sends them.
std::string header_lines(std::span<const Header> headers);

// Where FFmpeg reads the source: "file:" and the absolute path, or the URL. Fails with
// "no such file: " and the path as given, or "invalid URL: " and the text.
base::Result<std::string> locate(const Source& source);

// Opens the source and reads its streams' parameters. While `stop` (when given) is set, any
// blocking read gives up, so a player being torn down is never held by a slow server.
// Fails with "no such file: " and the path as given, "invalid URL: " and the text, or FFmpeg's
// reason.
base::Result<InputPtr> open_input(const Source& source, std::span<const Header> headers,
                                  const std::atomic<bool>* stop = nullptr);

} // namespace quarn::video::ffmpeg
