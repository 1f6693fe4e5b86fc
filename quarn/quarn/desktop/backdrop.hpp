#pragma once
// The image a composed desktop is drawn on: any format the decoder knows, cropped centred to
// the output's shape, resized to the output with a Catmull-Rom filter and made premultiplied
// and opaque, ready to upload as sRGB texels.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/desktop/sizes.hpp"

namespace quarn::desktop {

struct Backdrop {
    PixelSize size;                 // the output's
    std::vector<std::uint8_t> rgba; // premultiplied, alpha 255
};

// Errors are the run's messages: "{path}: {why}", and the one for a side over 16,384 pixels,
// which is checked before anything is decoded.
base::Result<Backdrop> load_backdrop(const std::string& path, PixelSize output);

} // namespace quarn::desktop
