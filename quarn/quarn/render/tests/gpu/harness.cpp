/*
 * Draws an instance list into an offscreen target and hands the pixels back as bytes or floats, on
 * one device that the whole process shares. Both render functions go through the same draw path,
 * which records the drawing and the copy in one encoder and reads back after submitting it. The
 * golden comparison stands apart and takes RGBA bytes that were read earlier.
 */
#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace harness {

// The static's initialiser runs once, on the first call. A device that won't open ends the process
// there, so callers have no error to check.
Gpu& gpu() {
    static Gpu g = [] {
        auto opened = Gpu::try_for(Gpu::instance(), nullptr, 0, false);
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().message.c_str());
            std::abort();
        }
        return opened.value();
    }();
    return g;
}

namespace {

std::vector<uint8_t> draw(Renderer& renderer, Frame& frame, uint32_t w, uint32_t h, quarn::gpu::Format format,
                          F4 clear) {
    auto& g = gpu();
    renderer.add_format(format);
    renderer.upload_images(frame.images);
    renderer.prepare(frame.atlas, frame.instances, w, h);
    auto target = Offscreen::with_format(g.device, w, h, format);
    auto encoder = g.device->encoder();
    renderer.draw(*encoder, target.texture, clear);
    target.copy_to(*encoder);
    renderer.submit(std::move(encoder));
    return target.read(*g.device);
}

} // namespace

std::vector<uint8_t> render(Renderer& renderer, Frame& frame, uint32_t w, uint32_t h,
                            quarn::gpu::Format format, F4 clear) {
    return draw(renderer, frame, w, h, format, clear);
}

std::vector<float> as_floats(const std::vector<uint8_t>& bytes) {
    // The byte count must be a multiple of 4, because the copy below takes all the bytes into a
    // vector sized in whole floats.
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

std::vector<float> render_float(Renderer& renderer, Frame& frame, uint32_t w, uint32_t h) {
    return as_floats(draw(renderer, frame, w, h, quarn::gpu::Format::Rgba32Float, {}));
}

void expect_golden(const std::string& name, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    namespace png = quarn::testing;
    png::expect_matches_golden(name, {w, h, png::Channels::Rgba, rgba}, {GOLDEN_DIR, ACTUAL_DIR});
}

} // namespace harness
