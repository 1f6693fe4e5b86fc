// The window selection's highlight drawn on the GPU and compared with a reviewed picture:
// within 2/255 on 99.9 % of pixels. QUARN_UPDATE_GOLDENS=1 rewrites the golden instead.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/selection/holds.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;

// Takes the first node in list order whose key matches, so keys must be unique within the view. A
// missing key fails the test without stopping it, and the empty path returned then goes into the
// selection.
std::string path_of(const RuntimeCore& rt, std::string_view key) {
    for (const Node& n : rt.nodes)
        if (n.key && *n.key == key)
            return std::string(n.path.view());
    ADD_FAILURE() << "no node " << key;
    return {};
}

TEST(SelectionGolden, AHighlightRunsFromInsideOneParagraphIntoTheNext) {
    RuntimeCore rt(draw::golden::fonts(), 260, 120, 2);
    const el::Color ink{0.1f, 0.1f, 0.12f, 1};
    const el::Color tint{0.2f, 0.45f, 0.95f, 0.35f};
    // Both paragraphs must be selectable and share one tint, since the highlight crosses from one
    // to the other.
    const auto para = [&](const char* key, const char* words) {
        el::El e = el::text(words).selectable(true).key(key).color(ink).wrap();
        e.text_spec_mut().selection_color = tint;
        return e;
    };
    const auto view = [&](cx::Cx&) {
        // The column fills the 260 by 120 window; its padding leaves the paragraphs 260 − 2 × 12 =
        // 236 points to wrap in.
        return el::col()
            .key("doc")
            .selection_root(true)
            .padding(12)
            .gap(10)
            .fill({0.98f, 0.98f, 0.97f, 1})
            .width(260)
            .height(120)
            .child(para("first", "A selection may start inside one paragraph and wrap"))
            .child(para("second", "and run on into the next one."));
    };
    el_tx::Tx tx;
    place::measure(rt, tx, view);
    selectable::Selection& s = rt.text_selection.selection;
    // Paths are read from the nodes, so this has to come after measure has built them.
    s.anchor_path = path_of(rt, "first");
    s.anchor_text = "A selection may start inside one paragraph and wrap";
    // Counted from zero: "A" and a space take 2, "selection" and a space 10.
    s.anchor_offset = 12; // "may"
    s.anchor_unit = {12, 12};
    s.focus_path = path_of(rt, "second");
    s.focus_text = "and run on into the next one.";
    // "and run on " takes 11 and "into" 4, so the space after it stays outside the highlight.
    s.focus_offset = 15; // after "into"
    // The ends were written straight into the state, so the holds are refreshed here, before the
    // frame is finished.
    selection::refresh_selection_holds(rt);
    finish::finish_frame(rt, 0);

    draw::golden::expect_golden("selection_two_paragraphs", rt);
}

} // namespace
