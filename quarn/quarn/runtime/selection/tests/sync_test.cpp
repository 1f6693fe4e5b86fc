#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/selectable/selection.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

el::HandlerFn<el::SelectionSig> note(std::string who) {
    return el::make_handler<Calls, el::SelectionSig>(
        [who](Calls& s, std::shared_ptr<const void> content, bool had, bool selecting, el_tx::Tx&) {
            const auto* c = static_cast<const selectable::SelectionContent*>(content.get());
            s.lines.push_back(who + " " + (c ? "\"" + c->text + "\"" : "none") + (had ? " had" : "") +
                              (selecting ? " selecting" : ""));
        });
}

// "doc" (a selection root that listens) holds "p1" and "p2"; "p2" listens itself; "aside", a
// listener outside, holds nothing.
el::El view(const Calls&) {
    return el::col()
        .key("root")
        .child(el::col()
                   .key("doc")
                   .selection_root(true)
                   .on_selection(note("doc"))
                   .child(el::text("alpha beta").selectable(true).key("p1").width(200).height(20))
                   .child(el::text("gamma delta")
                              .selectable(true)
                              .key("p2")
                              .width(200)
                              .height(20)
                              .on_selection(note("p2"))))
        .child(el::col().key("aside").width(200).height(40).on_selection(note("aside")));
}

TEST(SelectionChanges, HoldersHearEachChangeAndOnceMoreWhenThePressEnds) {
    auto rt = testing::make_runtime(view, 400, 300);
    RuntimeCore& core = rt->core();
    std::size_t seen = 0;
    const auto step = [&] {
        testing::frame(*rt);
        const auto& all = rt->state().lines;
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return out;
    };
    using Lines = std::vector<std::string>;
    pointer::on_primary_down(core, 1, 10);
    EXPECT_EQ(step(), Lines{}) << "a caret holds nothing";
    pointer::on_pointer_moved(core, true, 199, 10);
    EXPECT_EQ(step(), Lines{"doc \"alpha beta\" selecting"});
    pointer::on_pointer_moved(core, true, 199, 30);
    EXPECT_EQ(step(), (Lines{"doc \"alpha beta\ngamma delta\" had selecting",
                             "p2 \"alpha beta\ngamma delta\" selecting"}));
    EXPECT_EQ(step(), Lines{}) << "nothing changed, nothing said";
    pointer::on_primary_up(core, 199, 30);
    EXPECT_EQ(step(), (Lines{"doc \"alpha beta\ngamma delta\" had", "p2 \"alpha beta\ngamma delta\" had"}))
        << "the release publishes every holder's content again";
    // A press outside every text ends the selection: holders hear none.
    pointer::on_primary_down(core, 300, 280);
    pointer::on_primary_up(core, 300, 280);
    EXPECT_EQ(step(), (Lines{"doc none had", "p2 none had"}));
}

} // namespace
} // namespace quarn::runtime
