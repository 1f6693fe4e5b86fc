/*
 * Compares each window's place, visibility and focus with what was last recorded and appends only
 * the changes to a shared log.
 */
#include "quarn/quarn/desktop/state_log.hpp"

namespace quarn::desktop {

void WindowStateLog::record(const WindowStack& stack, double t) {
    last_.resize(stack.windows.size());
    std::vector<WindowStateEntry> changed;
    for (std::size_t i = 0; i < stack.windows.size(); ++i) {
        const DesktopWindow& w = stack.at(i);
        const Rect f = w.frame();
        // Places are relative to the stack's origin, and the key window has focus only while the
        // application is active.
        const State now{f.x - stack.origin.x, f.y - stack.origin.y,          f.width, f.height,
                        w.is_visible(),       stack.active && stack.key == i};
        if (last_[i] == now)
            continue;
        last_[i] = now;
        changed.push_back({w.key(), t, now.x, now.y, now.width, now.height, now.visible, now.focused});
    }
    if (changed.empty())
        return;
    // Changes are gathered first, so the lock covers only the append.
    const std::lock_guard hold(shared_->lock);
    shared_->entries.insert(shared_->entries.end(), changed.begin(), changed.end());
}

} // namespace quarn::desktop
