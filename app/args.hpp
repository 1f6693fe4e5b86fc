#pragma once
// The desktop program's own arguments.

#include <string>
#include <vector>

namespace kestrin_desktop {

enum class FixtureChoice { None, Fresh, LivedIn, CaughtUp };

struct Args {
    bool background = false;
    FixtureChoice fixture = FixtureChoice::None;
};

// "--background" anywhere; the first "--fixtures" and the name after it ("lived-in",
// "caught-up", anything else or nothing: a fresh sample). "--fixtures=name" is not recognised.
Args scan_args(const std::vector<std::string>& args);

} // namespace kestrin_desktop
