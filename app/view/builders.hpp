#pragma once
// Small builders several screens share: the error line, a label with its key caps, the tag
// chip, the card surface, the dashed rule, the application kit and the kit root. They read
// no application state.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace kestrin_desktop::view {

using quarn::el::El;
using quarn_kit::kit::Kit;

// The message in the danger colour, wrapping; keyed "error".
El error_text(const Kit& kit, std::string_view message);

// A button's content: the label, then its keys (plain text at 0.6 on a primary button, key
// caps otherwise), built for the text colour the button uses.
std::function<El(quarn::color::Color)> keycap_label(std::string label, std::string keys, const Kit& kit,
                                                    bool primary);

// "#tag" in the accent colour on a tinted pill; keyed "tag-{tag}".
El tag_chip(const Kit& kit, std::string_view tag);

// The card look: the surface fill, a border gradient and a shadow for the appearance.
El card_surface(El element, const Kit& kit, bool raised, float radius);

// A 1-point dashed line across the width.
El dashed_rule(const Kit& kit, std::string_view key);

// The built-in theme's kit for the appearance.
Kit app_kit(bool dark);

// The window's root: `root` at full size, then the overlay layers above it.
El kit_root(El root, std::vector<El> overlays);

} // namespace kestrin_desktop::view
