// The kit's disabled buttons through the real frame and press: they ignore the press and keep it
// from what lies below them, a clickable row here (a toolbar that drags the window, in the
// program), while a press beside them still reaches the row.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quarn/kit/actions/actions.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace quarn_kit::gallery::disabled_press_test {

using quarn::el::El;
using quarn::runtime::testing::Calls;
using quarn_kit::actions::Button;
using quarn_kit::actions::IconButton;

// The row carries its own click handler, so a press that a button lets through would show up as
// "click row". Both disabled buttons carry handlers too, so a press they wrongly took would also
// be logged.
El view(const Calls&) {
    const kit::Kit& kit = quarn_theme_meridane::kit(false);
    // The handler keeps only the pointer, which stays valid because string literals last as long
    // as the program.
    const auto pressed = [](const char* line) {
        return [line](Calls& c, quarn::el_tx::Tx&) { c.lines.emplace_back(line); };
    };
    return quarn::el::row()
        .key("row")
        .width(400)
        .height(60)
        .gap(20)
        .on_click<Calls>(pressed("click row"))
        .child(
            Button("Review").disabled(true).on_press<Calls>(pressed("press Review")).build(kit).key("review"))
        .child(IconButton(*kit.icon_close)
                   .help("Close")
                   .disabled(true)
                   .on_press<Calls>(pressed("press Close"))
                   .build(kit)
                   .key("close"));
}

TEST(DisabledPress, ADisabledButtonKeepsThePressFromTheRowBelowIt) {
    auto rt = quarn::runtime::testing::make_runtime(view);
    auto& core = rt->core();
    const auto centre = [&](std::string_view key) {
        for (const quarn::runtime::Node& n : core.nodes)
            if (n.key == key) {
                EXPECT_GT(n.rect.right(), n.rect.x) << key;
                return std::vector<float>{(n.rect.x + n.rect.right()) / 2, (n.rect.y + n.rect.bottom()) / 2};
            }
        // This failure doesn't stop the test, so the point returned still needs two elements for
        // the reads of at[0] and at[1].
        ADD_FAILURE() << "no node " << key;
        return std::vector<float>{-1, -1};
    };
    struct Case {
        const char* name;
        std::vector<float> at;
        std::vector<std::string> calls;
    };
    // An empty list means that neither the button nor the row ran a handler. The last case keeps
    // that meaningful by showing that the row does log a press: 390, 30 is 10 in from the right
    // edge of the 400 wide row and halfway down its 60.
    const Case cases[] = {
        {"the disabled button", centre("review"), {}},
        {"the disabled icon button", centre("close"), {}},
        {"the row beside them", {390, 30}, {"click row"}},
    };
    for (const Case& c : cases) {
        // The cases share one runtime, so the lines of the case before must go first.
        rt->set_state([](Calls& s) { s.lines.clear(); });
        quarn::runtime::pointer::on_pointer_moved(core, true, c.at[0], c.at[1]);
        quarn::runtime::pointer::on_primary_down(core, c.at[0], c.at[1]);
        quarn::runtime::pointer::on_primary_up(core, c.at[0], c.at[1]);
        quarn::runtime::testing::frame(*rt);
        EXPECT_EQ(rt->state().lines, c.calls) << c.name;
    }
}

} // namespace quarn_kit::gallery::disabled_press_test
