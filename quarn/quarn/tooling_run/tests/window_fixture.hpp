#pragma once
// A small window for the tree and trace tests: a text with a label and help, a box at a third
// of full opacity, a keyed and an unkeyed box whose widths spring when `wide` flips, an
// inert focusable box, a box that `hide` takes away, and a box showing `clip` when set; `named`
// gives the two springing boxes trace names and the window a trace namespace.

#include <memory>
#include <optional>

#include "quarn/quarn/native_surface/native_surface.hpp"

#include "quarn/quarn/runtime/frame/runtime.hpp"

namespace tooling_fixture {

struct State {
    bool wide = false;
    bool hide = false;
    bool named = false; // the boxes take trace names, the window a trace class and host
    std::optional<quarn::native_surface::NativeSurface> clip;
};

using Window = quarn::runtime::Runtime<State>;

// 300 × 200 points at scale 2, after its first frame.
std::unique_ptr<Window> window();

} // namespace tooling_fixture

extern template class quarn::runtime::Runtime<tooling_fixture::State>;
