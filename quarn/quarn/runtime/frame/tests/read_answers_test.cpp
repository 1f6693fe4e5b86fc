// What a view's layout reads are answered with from frame to frame: an element that goes away
// rebuilds its reader once, moves under half a point rebuild nothing, and many reads answer
// through the key index built once for the node list.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"

namespace quarn::runtime::read_answers {
struct Board {
    float left = 10;     // where the read box stands
    bool box = true;     // the box is there at all
    int extra_reads = 0; // reads of more boxes
};
} // namespace quarn::runtime::read_answers

template class quarn::runtime::Runtime<quarn::runtime::read_answers::Board>;

namespace quarn::runtime::read_answers {
namespace {

el::El board(const Board& b, cx::Cx& cx) {
    el::El root = el::col().key("root").width(400).height(300);
    const layout_read::MaybeRect seen = cx.read_window_rect("box");
    // What the view shows follows what it read: where the box was, or that it was gone.
    root = std::move(root).child(el::el().key("echo").height(4).width(seen ? 4 + seen->x : 1));
    if (b.box)
        root = std::move(root).child(el::el().key("box").width(20).height(20).margin(b.left, 0, 0, 0));
    for (int i = 0; i < b.extra_reads; ++i) {
        const std::string key = "other-" + std::to_string(i);
        cx.read_window_rect(key);
        root = std::move(root).child(el::el().key(key).width(5).height(5));
    }
    return root;
}

std::uint64_t views_in_frame(Runtime<Board>& rt) {
    const std::uint64_t before = rt.core().build_stats.view_calls;
    rt.frame(1.0 / 60);
    return rt.core().build_stats.view_calls - before;
}

void settle(Runtime<Board>& rt) {
    for (int i = 0; i < 120 && rt.frame(1.0 / 60); ++i) {
    }
}

TEST(ReadAnswers, AReaderBuildsAgainOnlyForAChangeItCanSee) {
    auto rt = Runtime<Board>::make(Board{}, &board, 400, 300, 1);
    settle(*rt);
    struct Case {
        const char* name;
        float left;
        bool box;
        std::uint64_t views; // the state change's own build, plus one when the answer moved
    };
    const Case cases[] = {
        {"0.4 points", 10.4f, true, 1},     {"0.6 points", 11.0f, true, 2}, {"removed", 11.0f, false, 2},
        {"still removed", 11.0f, false, 1}, {"back", 11.0f, true, 2},
    };
    for (const Case& c : cases) {
        rt->set_state([&](Board& b) {
            b.left = c.left;
            b.box = c.box;
        });
        EXPECT_EQ(views_in_frame(*rt), c.views) << c.name;
        settle(*rt);
        EXPECT_EQ(views_in_frame(*rt), 0u) << c.name << ": settled, nothing builds again";
    }
}

TEST(ReadAnswers, ManyReadsAnswerThroughOneKeyIndexWhileTheListHolds) {
    auto rt = Runtime<Board>::make(Board{.extra_reads = 8}, &board, 400, 300, 1);
    settle(*rt);
    RuntimeCore& core = rt->core();
    ASSERT_EQ(core.layout_reads.reads.size(), 9u);
    // More than eight reads build the index for the tree on screen at once; later answers
    // against the same list use it as it stands.
    const layout_read::NodesView view(core.nodes);
    std::optional<key_index::ListId> built;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(layout_read::answer_layout_reads(core, core.layout_reads.reads, std::nullopt, false));
        ASSERT_TRUE(core.key_index.is_built_for(view, core.node_generation));
        if (i == 0)
            built = core.key_index.built_for();
        EXPECT_EQ(core.key_index.built_for(), built) << "answer " << i;
    }
}

} // namespace
} // namespace quarn::runtime::read_answers
