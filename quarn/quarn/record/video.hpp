#pragma once
// How a recording becomes a video file: the container the output's extension picks and the
// encoder's command line for it. Frames go to the encoder as raw RGBA; colour conversion,
// padding to even sides and encoding are all the encoder's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quarn::record {

enum class ContainerKind : std::uint8_t { Mp4, Mov, Webm };

// By the output's extension, ASCII case ignored; none for any other extension or none at all.
std::optional<ContainerKind> container_of(std::string_view path);

// A frame rate in its shortest decimal form: 60, 29.97.
std::string rate_text(double fps);

// The encoder's whole command line, from "ffmpeg" to the output path, for frames of `width` ×
// `height` pixels at `fps`. Fails with the user's message for an extension it can't encode.
base::Result<std::vector<std::string>> encoder_args(const std::string& path, std::uint32_t width,
                                                    std::uint32_t height, double fps);

} // namespace quarn::record
