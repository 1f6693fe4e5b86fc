// libFuzzer target: arbitrary bytes as a PNG file read by the tests' reader, as a picture and
// as a golden a 2x2 picture is compared with; the first byte picks the channels. No crash, no
// hang, and a picture read holds exactly its size's samples.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quarn/quarn/testing/png_image.hpp"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

const std::string& path() {
    static const std::string p = "/tmp/quarn-png-fuzz-" + std::to_string(::getpid()) + ".png";
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quarn::testing::Channels;
    if (size < 1)
        return 0;
    const Channels channels = data[0] % 3 == 0   ? Channels::Grey
                              : data[0] % 3 == 1 ? Channels::Rgb
                                                 : Channels::Rgba;
    std::FILE* f = std::fopen(path().c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(data + 1, 1, size - 1, f) == size - 1);
    check(std::fclose(f) == 0);

    if (auto image = quarn::testing::read_png(path(), channels))
        check(image->pixels.size() ==
              std::size_t{image->width} * image->height * static_cast<std::size_t>(channels));
    const std::vector<std::uint8_t> px(2 * 2 * static_cast<std::size_t>(channels), 7);
    (void)quarn::testing::compare_with_png({2, 2, channels, px}, path(), 0);
    return 0;
}
