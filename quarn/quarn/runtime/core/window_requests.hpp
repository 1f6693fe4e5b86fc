#pragma once
// The window title waiting to be shown.

#include <optional>
#include <string>
#include <string_view>

namespace quarn::runtime::window_requests {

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
