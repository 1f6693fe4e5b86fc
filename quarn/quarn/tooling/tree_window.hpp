#pragma once
// One of a composed desktop's windows as the --tree document lists them.

#include <array>
#include <string>

namespace quarn::tooling {

struct TreeWindow {
    std::string key;
    std::array<float, 4> frame{}; // x, y, width, height in output points
    bool visible = false;
    bool focused = false; // the key window while the application is active
};

} // namespace quarn::tooling
