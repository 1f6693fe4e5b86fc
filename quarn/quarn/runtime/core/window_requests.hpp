#pragma once
// The window title waiting to be shown, and what a press asked the window to do.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::runtime::window_requests {

// What a primary press asks of the window: to be moved with the pointer, the title bar's
// double-click action, or nothing.
enum class WindowDrag : std::uint8_t { Move = 0, TitleBarAction = 1, None = 2 };
std::ostream& operator<<(std::ostream& out, WindowDrag drag);

struct Title {
    std::optional<std::string> pending;
    bool changed = false;

    void set(std::string_view title) {
        if (pending && *pending == title)
            return;
        pending = std::string(title);
        changed = true;
    }
    // The title the window is created with; a title already set wins.
    void start(std::string_view title) {
        if (!pending)
            pending = std::string(title);
    }
};

} // namespace quarn::runtime::window_requests
