/*
 * Checks which element is reported under a point, using one fixed view of absolutely placed,
 * overlapping boxes. A query is queued on a transaction together with its reply handler;
 * answer_element_queries then runs the handler, which writes a line into the Calls state for the
 * test to compare. Each test gets its own runtime, so a removed element or a leftover line does
 * not reach the next test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/step/elements.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

el::El at(el::El e, float x, float y, float w, float h) {
    e.style.position = layout::Position::Absolute;
    // The inset runs left, right, top, bottom, so x and y fill the first and third slots, and the
    // automatic sides leave the size to width and height.
    e.style.inset = {layout::Dimension::points(x), layout::Dimension::automatic(),
                     layout::Dimension::points(y), layout::Dimension::automatic()};
    return std::move(e).width(w).height(h);
}

// Two panels side by side, each with a child; a box over the left panel's child; a box over the
// right panel that is painted fully transparent.
el::El view(const Calls&) {
    // Point (25, 25) lies in left, left-child (10 to 60) and cover (20 to 40); point (215, 15)
    // lies in right, right-child (210 to 260 across) and ghost.
    return el::el()
        .key("root")
        .width(400)
        .height(300)
        .child(at(el::el().key("left"), 0, 0, 100, 100).child(at(el::el().key("left-child"), 10, 10, 50, 50)))
        .child(at(el::el().key("right"), 200, 0, 100, 100)
                   .child(at(el::el().key("right-child"), 10, 10, 50, 50)))
        .child(at(el::el().key("cover"), 20, 20, 20, 20))
        .child(at(el::el().key("ghost").opacity(0), 200, 0, 100, 100));
}

class Queries : public ::testing::Test {
  protected:
    void SetUp() override { rt = testing::make_runtime(view); }
    RuntimeCore& core() { return rt->core(); }

    // Asks one query and answers it; the reply records the answer's explicit key.
    void ask(el_tx::Tx& cx, std::optional<std::string> selector, float x, float y, bool any_layer = false) {
        // No element found is recorded as "none", and a found element without an explicit key as
        // "?".
        cx.query_element(
            std::move(selector), x, y, any_layer,
            el::make_handler<Calls, el::QuerySig>([](Calls& c, std::optional<el::QueryAnswer> a, el_tx::Tx&) {
                c.lines.push_back(a ? a->second.value_or("?") : "none");
            }));
    }
    std::string answer(std::optional<std::string> selector, float x, float y, bool any_layer = false) {
        // Clearing first keeps an earlier answer from passing for this one; if the handler never
        // runs, the result is "no reply", distinct from "none".
        rt->set_state([](Calls& c) { c.lines.clear(); });
        el_tx::Tx cx;
        ask(cx, std::move(selector), x, y, any_layer);
        answer_element_queries(core(), cx);
        return rt->state().lines.empty() ? "no reply" : rt->state().lines.back();
    }
    std::unique_ptr<testing::CallsRuntime> rt;
};

TEST_F(Queries, AnswersFollowPaintOrderVisibilityAndTheSelector) {
    struct Case {
        const char* name;
        std::optional<std::string> selector;
        float x, y;
        bool any_layer;
        const char* want;
    };
    // In the last case (290, 90) is inside right, which spans 200 to 300, but past right-child,
    // which ends at (260, 60), so the selected element itself answers.
    const Case cases[] = {
        {"the topmost of overlapping elements", std::nullopt, 25, 25, false, "cover"},
        {"only inside the selected element", "left", 25, 25, false, "left-child"},
        {"a point over a sibling of the selected element", "left", 215, 15, false, "none"},
        {"a selector naming nothing", "nowhere", 25, 25, false, "none"},
        {"a transparent element is passed over", std::nullopt, 215, 15, false, "right-child"},
        {"unless any layer counts", std::nullopt, 215, 15, true, "ghost"},
        {"inside the selected element itself", "right", 290, 90, false, "right"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(c.selector, c.x, c.y, c.any_layer), c.want) << c.name;
}

TEST_F(Queries, ALeavingElementIsNeverTheAnswer) {
    std::size_t cover = 0;
    for (std::size_t i = 0; i < core().nodes.size(); ++i)
        if (core().nodes[i].key == "cover")
            cover = i;
    // Only the scene is told of the removal; the node keeps its place in the tree, so the query
    // has to pass over it by its phase.
    core().scene.remove(core().nodes[cover].stamp);
    ASSERT_EQ(core().scene.phase(core().nodes[cover].stamp).tag, 2u) << "the element leaves";
    EXPECT_EQ(answer(std::nullopt, 25, 25), "left-child");
}

TEST_F(Queries, AQueryAskedByAReplyWaitsForTheNextCall) {
    el_tx::Tx cx;
    cx.query_element(std::nullopt, 25, 25, false,
                     el::make_handler<Calls, el::QuerySig>(
                         [this](Calls& c, std::optional<el::QueryAnswer>, el_tx::Tx& tx) {
                             c.lines.push_back("first");
                             // Queued on the transaction given to the reply, and found afterwards
                             // in the caller's cx.
                             ask(tx, std::nullopt, 215, 15);
                         }));
    // Reset so that the true expected below can only come from answering the query.
    core().state_changed = false;
    answer_element_queries(core(), cx);
    EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(core().state_changed);
    // The nested query is still queued: were it answered in the same call, a reply that always
    // asks again would keep that call from ending.
    ASSERT_EQ(cx.element_queries.size(), 1u);
    answer_element_queries(core(), cx);
    EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"first", "right-child"}));
    EXPECT_TRUE(cx.element_queries.empty());
}

} // namespace
} // namespace quarn::runtime
