#pragma once
// The desktop program's named demo scenes: each puts the state into one recognisable screen on
// sample data, through the commands the screens use, so the headless runner (--scene NAME) and
// the playground can show or capture that screen by name.

#include <span>

#include "app/state/app.hpp"
#include "quarn/quarn/app/app_spec.hpp"

namespace kestrin_desktop {

// The 30 scenes, in the order --list-scenes prints them.
std::span<const quarn::app::Scene<state::App>> scenes();

} // namespace kestrin_desktop
