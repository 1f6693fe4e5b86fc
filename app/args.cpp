/*
 * Reads the program's own switches with two independent exact-match searches, so order doesn't
 * matter and unknown arguments are passed over. For example, "--fixtures --background" turns both
 * on: the word after "--fixtures" is no known name, so the sample is Fresh.
 */
#include "app/args.hpp"

#include <algorithm>

namespace kestrin_desktop {

Args scan_args(const std::vector<std::string>& args) {
    Args out;
    out.background = std::find(args.begin(), args.end(), "--background") != args.end();
    auto it = std::find(args.begin(), args.end(), "--fixtures");
    if (it != args.end()) {
        out.fixture = FixtureChoice::Fresh;
        if (++it != args.end()) {
            if (*it == "lived-in")
                out.fixture = FixtureChoice::LivedIn;
            else if (*it == "caught-up")
                out.fixture = FixtureChoice::CaughtUp;
        }
    }
    return out;
}

} // namespace kestrin_desktop
