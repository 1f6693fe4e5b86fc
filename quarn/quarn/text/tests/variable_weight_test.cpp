// A variable face given to the text system, as the desktop program gives its Inter: the weight a
// style or a span asks for is drawn on the face's weight axis.

#include <gtest/gtest.h>

#include <vector>

#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text {
namespace {

constexpr const char* INTER_VARIABLE = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

TEST(VariableWeight, TheWeightAxisFollowsTheStyleAndTheSpans) {
    static const auto dir = quarn::testing::fonts::use_standard_fonts();
    const std::vector<text_system::FontData> fonts = {quarn::testing::fonts::font_file(INTER_VARIABLE)};
    text_system::TextSystem sys{fonts, {"Inter", "DejaVu Sans Mono"}};
    el_text::TextStyle style;
    style.size = 20;
    constexpr std::string_view TEXT = "Hamburgefonstiv";
    auto width = [&](float weight, bool by_span) {
        text_system::BuildInput in;
        in.text = TEXT;
        in.style = &style;
        in.scale = 1.0f;
        span::TextSpan all;
        all.start = 0;
        all.end = static_cast<std::uint32_t>(TEXT.size());
        all.weight = weight;
        style.weight = by_span ? 400.0f : weight;
        if (by_span)
            in.spans = std::span<const span::TextSpan>(&all, 1);
        return sys.build_layout(in)->width();
    };
    for (const bool by_span : {false, true}) {
        // Weights no static face of the family has: only the axis can draw them.
        const float w440 = width(440, by_span), w530 = width(530, by_span), w700 = width(700, by_span);
        EXPECT_LT(w440, w530) << "by span " << by_span;
        EXPECT_LT(w530, w700) << "by span " << by_span;
    }
}

} // namespace
} // namespace quarn::text
