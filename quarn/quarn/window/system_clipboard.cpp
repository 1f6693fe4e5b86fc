/*
 * Holds one process-wide clipboard, built on first use with both functions unset.
 */
#include "quarn/quarn/window/system_clipboard.hpp"

namespace quarn::window {

SystemClipboard& system_clipboard() {
    static SystemClipboard clipboard;
    return clipboard;
}

} // namespace quarn::window
