#pragma once
// A row of small key caps showing a shortcut, one cap per key text.

#include <string>
#include <vector>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::keybind {

struct Keybind {
    std::vector<std::string> keys;
    bool subtle = false; // no cap fill, fainter text

    quarn::el::El build(const kit::Kit& kit) &&;
};

// What a cap shows: a single character upper-cased when lower-casing that gives it back
// (k shows K; ß, whose upper case is two letters, stays); anything longer as written.
std::string cap_text(std::string_view key);

} // namespace quarn_kit::keybind
