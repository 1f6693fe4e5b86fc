// A composition may be spelling a password: when its field loses focus the runtime drops it,
// and neither the program's edit state nor the field's copy of it frees a buffer that still
// holds its text.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/el/tests/alloc/checking_allocator.hpp"
#include "quarn/quarn/runtime/focus/input_focus.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

namespace alloc = quarn::el::checking_allocator;
using testing::Calls;

constexpr std::string_view SECRET = "correct-horse-battery-staple";

edit::TextEdit live("x");

el::El view(const Calls&) {
    return el::col().key("root").child(
        el::text_input(live, el::TextStyle{})
            .key("f")
            .width(120)
            .height(20)
            .bind_input_state(el::make_handler<Calls, el::EditSig>([](Calls&) { return &live; })));
}

TEST(InputFocus, ACompositionDroppedOnBlurLeavesNoTextBehind) {
    auto rt = testing::make_runtime(view);
    RuntimeCore& core = rt->core();
    const std::size_t f = testing::node_at(core, "root/f");
    focus::sync_input_focus(core, f, true);
    ASSERT_TRUE(live.focused);
    live.ime(edit::ime::Preedit{base::SecretString(SECRET), false, 0, 0});
    ASSERT_TRUE(live.preedit);
    core.nodes[f].input->edit = live; // the field's copy, as the last build took it

    alloc::watch(SECRET);
    EXPECT_TRUE(focus::sync_input_focus(core, f, false));
    EXPECT_FALSE(live.preedit);
    EXPECT_FALSE(core.nodes[f].input->edit.preedit) << "the copy follows";
    EXPECT_EQ(alloc::dirty_frees(), 0);

    { std::string plain(SECRET); }
    EXPECT_EQ(alloc::dirty_frees(), 1) << "the check must see a buffer freed with the text in it";
    alloc::watch({});
}

} // namespace
} // namespace quarn::runtime
