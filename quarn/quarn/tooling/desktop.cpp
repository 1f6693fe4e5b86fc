/*
 * Builds a run's virtual desktop from its options and script. The scale is settled first, because
 * a backdrop's pixel size is divided by it before both go to from_script. image_size returns its
 * errors, while desktop ends the run with them.
 */
#include "quarn/quarn/tooling/desktop.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <stb_image.h>

namespace quarn::tooling {

base::Result<std::pair<std::uint32_t, std::uint32_t>> image_size(const std::string& path) {
    // Closes the file on each return; after a failed open the pointer is null and fclose is not
    // called.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        return base::Error::invalid_params(std::strerror(errno));
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_file(f.get(), &w, &h, &channels))
        return base::Error::invalid_params(stbi_failure_reason());
    if (w <= 0 || h <= 0)
        return base::Error::invalid_params("the image has no pixels");
    return std::pair{std::uint32_t(w), std::uint32_t(h)};
}

virtual_desktop::VirtualDesktop desktop(const args::Args& args, const json::Value* script) {
    const double scale = args.scale ? double(*args.scale) : 2.0;
    // Stays empty without a backdrop, even when --size is given.
    std::optional<std::pair<double, double>> size;
    if (args.desktop) {
        if (args.size) {
            size = std::pair{double(args.size->width), double(args.size->height)};
        } else {
            auto px = image_size(*args.desktop);
            if (!px)
                args::die(*args.desktop + ": " + px.error().message);
            // A backdrop of 2880 by 1800 pixels at scale 2 gives 1440 by 900.
            size = std::pair{double(px->first) / scale, double(px->second) / scale};
        }
    }
    auto built = virtual_desktop::VirtualDesktop::from_script(script, size, scale);
    if (!built)
        args::die(built.error().message);
    return std::move(*built);
}

} // namespace quarn::tooling
