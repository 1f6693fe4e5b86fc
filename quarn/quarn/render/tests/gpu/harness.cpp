#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace harness {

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
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

std::vector<float> render_float(Renderer& renderer, Frame& frame, uint32_t w, uint32_t h) {
    return as_floats(draw(renderer, frame, w, h, quarn::gpu::Format::Rgba32Float, {}));
}

void expect_golden(const std::string& name, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    namespace png = quarn::testing;
    const std::string golden = std::string(GOLDEN_DIR) + "/" + name + ".png";
    const png::ImageView picture{w, h, png::Channels::Rgba, rgba};
    const char* update = std::getenv("QUARN_UPDATE_GOLDENS");
    if (update && std::strcmp(update, "1") == 0) {
        ASSERT_TRUE(png::write_png(golden, picture));
        return;
    }
    const auto c = png::compare_with_png(picture, golden, 2);
    ASSERT_TRUE(c) << c.error().message;
    const size_t allowed = size_t(w) * h / 1000;
    if (c->differing > allowed) {
        const std::string out = std::string(ACTUAL_DIR) + "/" + name;
        (void)png::write_png(out + ".actual.png", picture);
        (void)png::write_png(out + ".diff.png", {w, h, png::Channels::Rgba, c->picture});
        ADD_FAILURE() << name << ": " << c->differing << " pixels differ by more than 2/255 (at most "
                      << allowed << " may; by up to " << c->largest << "/255); see " << out
                      << ".actual.png and .diff.png";
    }
}

} // namespace harness
