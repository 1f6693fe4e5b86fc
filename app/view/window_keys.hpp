#pragma once
// The window's key callback over the application state. The runtime offers a press to the
// focused element, its ancestors and a focused text field (its own keys, then its editor)
// first; the program's keys (`App::on_key`) get what they leave, so a field keeps the keys it
// types with while the shortcuts still reach the program.

#include "quarn/quarn/runtime/core/key_state.hpp"

namespace kestrin_desktop::view {

quarn::runtime::KeyCallback key_callback();

} // namespace kestrin_desktop::view
