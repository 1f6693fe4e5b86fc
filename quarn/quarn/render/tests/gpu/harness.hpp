#pragma once
// Opens the GPU once per test process (lavapipe under ctest, with the validation layer
// when QUARN_GPU_VALIDATION is "1"), draws instance lists into small offscreen targets and
// compares them with reviewed PNG goldens.

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"

namespace harness {

using namespace quarn::render;

Gpu& gpu();

struct Frame {
    GlyphAtlas atlas;
    std::vector<ImagePage> images;
    std::vector<Instance> instances;
};

// Prepares, draws (cleared to `clear`) and reads back a width × height target.
std::vector<uint8_t> render(Renderer& renderer, Frame& frame, uint32_t width, uint32_t height,
                            quarn::gpu::Format format, F4 clear = {});
std::vector<float> as_floats(const std::vector<uint8_t>& bytes);
std::vector<float> render_float(Renderer& renderer, Frame& frame, uint32_t width, uint32_t height);

// Compares RGBA8 pixels with tests/golden/<name>.png: within 2/255 on 99.9 % of pixels.
// A failure writes <name>.actual.png and <name>.diff.png into the build folder;
// QUARN_UPDATE_GOLDENS=1 rewrites the golden instead.
void expect_golden(const std::string& name, const std::vector<uint8_t>& rgba, uint32_t width,
                   uint32_t height);

} // namespace harness
