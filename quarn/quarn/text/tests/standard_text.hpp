#pragma once
// A text system on the standard test fonts only, as every runtime and kit test window draws with.

#include <memory>
#include <span>

#include "quarn/quarn/text/tests/font_fixture.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::test {

inline std::unique_ptr<text_system::TextSystem> standard_text_system() {
    static const auto dir = use_standard_fonts();
    return std::make_unique<text_system::TextSystem>(
        std::span<const text_system::FontData>{},
        text_system::FontFamilies{"DejaVu Sans", "DejaVu Sans Mono"});
}

} // namespace quarn::text::test
