#include "quarn/quarn/tooling/desktop.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace quarn::tooling {

base::Result<std::pair<std::uint32_t, std::uint32_t>> image_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return base::Error::invalid_params(std::strerror(errno));
    // The signature, then the IHDR chunk: its length, its type, width and height (big-endian).
    std::array<unsigned char, 24> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    constexpr std::array<unsigned char, 8> SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (in.gcount() != std::streamsize(head.size()) ||
        !std::equal(SIGNATURE.begin(), SIGNATURE.end(), head.begin()) ||
        std::memcmp(head.data() + 12, "IHDR", 4) != 0)
        return base::Error::invalid_params("not a PNG image");
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 |
               std::uint32_t(head[at + 2]) << 8 | std::uint32_t(head[at + 3]);
    };
    const std::uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0)
        return base::Error::invalid_params("the PNG image has no pixels");
    return std::pair{w, h};
}

virtual_desktop::VirtualDesktop desktop(const args::Args& args, const json::Value* script) {
    const double scale = args.scale ? double(*args.scale) : 2.0;
    std::optional<std::pair<double, double>> size;
    if (args.desktop) {
        if (args.size) {
            size = std::pair{double(args.size->w), double(args.size->h)};
        } else {
            auto px = image_size(*args.desktop);
            if (!px)
                args::die(*args.desktop + ": " + px.error().message);
            size = std::pair{double(px->first) / scale, double(px->second) / scale};
        }
    }
    auto built = virtual_desktop::VirtualDesktop::from_script(script, size, scale);
    if (!built)
        args::die(built.error().message);
    return std::move(*built);
}

} // namespace quarn::tooling
