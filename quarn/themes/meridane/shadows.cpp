/*
 * Reads a shadow list by cutting the text into layers and each layer into words, taking each word
 * as the inset flag, a colour or the next of x, y, blur and spread, with lengths not given left at
 * zero.
 */
#include <charconv>

#include "quarn/kit/css/css.hpp"
#include "quarn/quarn/theme/blend.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace quarn_theme_meridane {

std::vector<ShadowLayer> parse_shadows(std::string_view text, Color backdrop) {
    std::vector<ShadowLayer> layers;
    for (std::string_view piece : quarn_kit::css::split_layers(text)) {
        std::optional<Color> color;
        float lengths[4] = {0, 0, 0, 0};
        std::size_t n_lengths = 0;
        bool inset = false;
        for (std::string_view word : quarn_kit::css::words(piece)) {
            if (word == "inset") {
                inset = true;
            } else if (word.front() == '#') {
                // The last colour word wins even when it can't be read, so "#00ff00 #nothex 1px"
                // ends with no colour and the layer is dropped below.
                color = quarn::color::hex(word);
            } else {
                while (word.ends_with("px"))
                    word.remove_suffix(2);
                float v = 0.0f;
                auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
                if (ec == std::errc() && end == word.data() + word.size() && !word.empty() && n_lengths < 4)
                    lengths[n_lengths++] = v;
            }
        }
        if (!color || color->a <= 0.0f)
            continue;
        layers.push_back(ShadowLayer{lengths[0], lengths[1], lengths[2], lengths[3],
                                     quarn::theme::for_blend(*color, backdrop), inset});
    }
    return layers;
}

} // namespace quarn_theme_meridane
