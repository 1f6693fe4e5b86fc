#pragma once
// The tooling's names for the virtual desktop its windows live on.

#include "quarn/quarn/virtual_desktop/virtual_desktop.hpp"

namespace quarn::tooling {

using virtual_desktop::VirtualDesktop;
using virtual_desktop::VirtualDisplay;

} // namespace quarn::tooling
