/*
 * Spells numbers and strings for the tooling's reports, reshaping what std::to_chars gives so that
 * a finite number shows a point or an exponent, and the exponent has no plus sign or padding.
 */
#include "quarn/quarn/tooling/json.hpp"

#include <charconv>
#include <cmath>

#include "base/json/write.hpp"

namespace quarn::tooling::json {

std::string shortest(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    // "1e+300" and "1e-07" as 1e300 and 1e-7.
    if (auto e = s.find('e'); e != std::string::npos) {
        std::size_t at = e + 1;
        if (s[at] == '+')
            s.erase(at, 1);
        else if (s[at] == '-')
            ++at;
        // Stops before the last digit, so the exponent keeps at least one.
        while (at + 1 < s.size() && s[at] == '0')
            s.erase(at, 1);
    }
    // 5 becomes 5.0, while 100000 is already 1e5 here and stays so.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

std::string number_text(double v) { return std::isfinite(v) ? shortest(v) : "null"; }

std::string quoted(std::string_view s) {
    std::string out;
    base::json::append_string(out, s);
    return out;
}

} // namespace quarn::tooling::json
