// Icon documents of arbitrary bytes at a side the first byte picks: no crash, no hang; the
// mask has side × side bytes; path data parses to segments whose points are all finite and
// whose first segment is a moveto.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarn/quarn/text/svg_icon.hpp"
#include "quarn/quarn/text/svg_path.hpp"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint32_t side = data[0] % 64;
    const std::string_view svg(reinterpret_cast<const char*>(data + 1), size - 1);

    auto segments = quarn::text::svg_path::parse(svg);
    check(segments.empty() || segments[0].kind == quarn::text::svg_path::Segment::Kind::MoveTo);
    for (const auto& s : segments)
        for (const auto& p : s.p)
            check(std::isfinite(p.x) && std::isfinite(p.y));

    auto mask = quarn::text::svg_icon::icon_coverage(svg, 24.0f, side);
    check(mask.size() == std::size_t{side} * side);
    return 0;
}
