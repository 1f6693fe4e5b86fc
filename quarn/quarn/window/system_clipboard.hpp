#pragma once
// The desktop's clipboard as the platform offers it, plain text both ways. The platform's
// event loop installs it when it starts; without one, copies go nowhere and pastes find
// nothing. Main thread only.

#include <functional>
#include <string_view>

#include "base/secret.hpp"

namespace quarn::window {

struct SystemClipboard {
    std::function<base::SecretString()> read_text; // empty when the clipboard holds no text
    std::function<void(std::string_view)> write_text;
};

SystemClipboard& system_clipboard();

} // namespace quarn::window
