#include "harness.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/png.hpp"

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

bool read_png(const std::string& path, std::vector<uint8_t>& out, uint32_t& w, uint32_t& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(image));
    w = image.width;
    h = image.height;
    return png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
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
    const std::string golden = std::string(GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("QUARN_UPDATE_GOLDENS");
    if (update && std::strcmp(update, "1") == 0) {
        ASSERT_TRUE(write_png(golden, w, h, rgba).ok());
        return;
    }
    std::vector<uint8_t> want;
    uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(read_png(golden, want, gw, gh)) << "no golden " << golden;
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    size_t off = 0;
    std::vector<uint8_t> diff(rgba.size());
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        int worst = 0;
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(rgba[i * 4 + c]) - int(want[i * 4 + c])));
        if (worst > 2)
            ++off;
        const uint8_t v = uint8_t(std::min(255, worst * 16));
        diff[i * 4] = v;
        diff[i * 4 + 1] = diff[i * 4 + 2] = 0;
        diff[i * 4 + 3] = 255;
    }
    const size_t allowed = size_t(w) * h / 1000;
    if (off > allowed) {
        const std::string out = std::string(ACTUAL_DIR) + "/" + name;
        (void)write_png(out + ".actual.png", w, h, rgba);
        (void)write_png(out + ".diff.png", w, h, diff);
        ADD_FAILURE() << name << ": " << off << " pixels differ by more than 2/255 (at most " << allowed
                      << " may); see " << out << ".actual.png and .diff.png";
    }
}

} // namespace harness
