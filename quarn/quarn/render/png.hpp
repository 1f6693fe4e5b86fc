#pragma once
// PNG files of snapshots and recordings.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"

namespace quarn::render {

// An 8-bit RGBA PNG with an sRGB chunk (perceptual); missing parent folders are created.
base::Result<void> write_png(const std::string& path, uint32_t width, uint32_t height,
                             std::span<const uint8_t> rgba);

} // namespace quarn::render
