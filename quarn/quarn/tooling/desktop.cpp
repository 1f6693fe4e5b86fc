#include "quarn/quarn/tooling/desktop.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>

#include "base/png.hpp"

namespace quarn::tooling {

base::Result<std::pair<std::uint32_t, std::uint32_t>> image_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return base::Error::invalid_params(std::strerror(errno));
    std::array<std::uint8_t, base::png::HEADER_BYTES> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    auto size = base::png::header_size(std::span(head.data(), std::size_t(in.gcount())));
    if (!size)
        return base::Error::invalid_params("not a PNG image");
    if (size->width == 0 || size->height == 0)
        return base::Error::invalid_params("the PNG image has no pixels");
    return std::pair{size->width, size->height};
}

virtual_desktop::VirtualDesktop desktop(const args::Args& args, const json::Value* script) {
    const double scale = args.scale ? double(*args.scale) : 2.0;
    std::optional<std::pair<double, double>> size;
    if (args.desktop) {
        if (args.size) {
            size = std::pair{double(args.size->width), double(args.size->height)};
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
