#pragma once
// The tooling reads a window's elements through the runtime's own listing; the hex form of
// colours is what its reports write.

#include <string>
#include <vector>

#include "quarn/quarn/runtime/elements/elements.hpp"
#include "quarn/quarn/tooling/chrome.hpp"
#include "quarn/quarn/tooling/crop.hpp"

namespace quarn::tooling {

using ElementRecord = runtime::elements::ElementInfo;
using runtime::elements::Detail;

// `#rrggbb`, or `#rrggbbaa` when not opaque (sRGB-encoded, lower case).
std::string color_hex(const el::Color& c);

inline void element_records(const runtime::RuntimeCore& rt, std::vector<ElementRecord>& out,
                            Detail detail = Detail::Full) {
    runtime::elements::elements(rt, out, detail);
}

// The listing as snapshot crops search it: leaving elements are skipped, and each names its
// parent by its place in the same list.
std::vector<crop::Node> crop_nodes(const runtime::RuntimeCore& rt);

// The listing as the title-bar overlap report reads it.
std::vector<ChromeElement> chrome_elements(const runtime::RuntimeCore& rt);

} // namespace quarn::tooling
