#pragma once
// A window's runtime built the one way live windows and headless runs share: the window's own
// text system, the title, a wake for its live sources, then the program's start callback.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/timeline.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/text/text_system.hpp"
#include "quarn/quarn/waker/waker.hpp"

namespace quarn::runtime {

// What a window's runtime takes from the program's description of the window.
template <class S>
struct WindowParts {
    typename Runtime<S>::View view;
    std::vector<text::text_system::FontData> fonts;
    text::text_system::FontFamilies families = text::text_system::default_families();
    std::string title;
    // Runs once the runtime and its wake exist, before the first frame.
    std::function<void(Runtime<S>&)> on_start;
};

// Replaces the runtime's wake: the old subscriptions stop waking anyone, a new wake from
// `waker` takes their place, and the live sources of the mounted elements subscribe again.
void reset_wake(RuntimeCore& rt, waker::Waker waker, bool visible);

template <class S>
std::unique_ptr<Runtime<S>> for_window(WindowParts<S>&& parts, S state, bool dark, waker::Waker waker,
                                       float width, float height, float pixel_scale) {
    auto ts = std::make_unique<RuntimeCore::TextSystem>(parts.fonts, parts.families);
    base::timeline::mark("runtime: text system");
    auto rt = Runtime<S>::with_text(std::move(state), std::move(parts.view), std::move(ts), width, height,
                                    pixel_scale);
    rt->core().records.title.start(parts.title);
    // The look views, pop-up menus and tool tips read.
    rt->core().options.dark = dark;
    // Desktops here let Tab reach every control, not only text fields and lists.
    rt->core().keyboard.keys.full_keyboard_access = true;
    reset_wake(rt->core(), std::move(waker), true);
    if (parts.on_start)
        parts.on_start(*rt);
    return rt;
}

} // namespace quarn::runtime
