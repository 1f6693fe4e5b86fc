// kit-gallery: pages of kit controls. Prints a page's element tree as JSON:
//
//   kit-gallery [--scene buttons|fields|toggles|rolling|overlays] [--theme light|dark] --tree
//
// Bad arguments: one line on standard error, status 2.

#include <cstdio>
#include <string>
#include <string_view>

#include "quarn/kit/gallery/gallery.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(stderr, "kit-gallery: %s\n", message.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    quarn_kit::gallery::GalleryState state;
    bool dark = false;
    bool tree = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                usage(std::string(a) + " needs a value");
            return argv[++i];
        };
        if (a == "--scene") {
            const std::string_view name = value();
            bool known = false;
            for (std::string_view p : quarn_kit::gallery::pages())
                known |= p == name;
            if (!known)
                usage("no scene " + std::string(name) +
                      "; scenes: buttons, fields, toggles, rolling, overlays");
            state.page = std::string(name);
        } else if (a == "--theme") {
            const std::string_view t = value();
            if (t != "light" && t != "dark")
                usage("--theme is light or dark");
            dark = t == "dark";
        } else if (a == "--tree") {
            tree = true;
        } else {
            usage("unknown argument " + std::string(a));
        }
    }
    if (!tree)
        usage("nothing to do: pass --tree (pictures come from the headless runner)");
    const std::string out =
        quarn_kit::gallery::tree_json(quarn_kit::gallery::view(state, quarn_theme_meridane::kit(dark)));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
