// Files dragged from another program reach the element under the pointer that takes drops:
// it hears the drag enter with the files, move, leave when the pointer moves on, and the drop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/file_drop.hpp"
#include "quarn/quarn/runtime/dispatch/dispatch.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime::file_drop_test {

namespace a = action;
using testing::Calls;

inline std::string joined(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths)
        out += " " + p;
    return out;
}

inline el::El target(std::string_view key) {
    return el::on_file_drop<Calls>(el::el().key(key).width(100).height(40),
                                   [key = std::string(key)](Calls& s, const el::FileDrop& d, el_tx::Tx&) {
                                       static const char* names[] = {"enter", "over", "drop", "exit"};
                                       s.lines.push_back(key + " " + names[int(d.stage)] + joined(d.paths));
                                       return d.stage == el::FileDrop::Stage::Drop;
                                   });
}

// Two targets one above the other, then a plain box that takes no drops.
inline el::El drop_view(const Calls&) {
    return el::col()
        .key("root")
        .child(target("a"))
        .child(target("b"))
        .child(el::el().key("plain").width(100).height(40));
}

struct Step {
    a::FileDrag drag;
    std::vector<std::string> calls; // the handlers that heard it, in order
};

template <class Runtime, std::size_t N>
void run_steps(Runtime& rt, const Step (&steps)[N]) {
    for (std::size_t n = 0; n < N; ++n) {
        rt.set_state([](Calls& c) { c.lines.clear(); });
        el_tx::Tx cx;
        dispatch_action(rt.core(), steps[n].drag, cx);
        EXPECT_EQ(rt.state().lines, steps[n].calls) << "step " << n;
    }
}

TEST(FileDrop, TheElementUnderThePointerHearsEachStep) {
    auto rt = testing::make_runtime(drop_view);
    const Step steps[] = {
        {{0, {"/x", "/y z"}, {10, 10}}, {"a enter /x /y z"}},
        {{0, {}, {10, 20}}, {"a over"}},
        {{0, {}, {10, 50}}, {"a exit", "b enter /x /y z"}},
        {{0, {}, {10, 100}}, {"b exit"}}, // over the box that takes none
        {{0, {}, {10, 50}}, {"b enter /x /y z"}},
        {{2, {}, {10, 50}}, {"b drop /x /y z"}},
        {{0, {"/w"}, {10, 10}}, {"a enter /w"}}, // the next drag brings its own files
        {{3, {}, {}}, {"a exit"}},
        {{3, {}, {}}, {}}, // a leave with nothing entered
        {{2, {"/v"}, {10, 100}}, {}},
    };
    run_steps(*rt, steps);
    EXPECT_FALSE(rt->core().drag.drop_target_key);
    EXPECT_TRUE(rt->core().drag.file_paths.empty()) << "a finished drag keeps no paths";
}

// An element that takes only images, inside one that takes everything.
inline el::El filtered_view(const Calls&) {
    el::El images = el::accept_drops(target("png"), [](std::string_view n) { return n.ends_with(".png"); });
    return el::on_file_drop<Calls>(el::col().key("all").padding(10).child(std::move(images)),
                                   [](Calls& s, const el::FileDrop& d, el_tx::Tx&) {
                                       static const char* names[] = {"enter", "over", "drop", "exit"};
                                       s.lines.push_back("all " + std::string(names[int(d.stage)]) +
                                                         joined(d.paths));
                                       return true;
                                   });
}

TEST(FileDrop, AnElementHearsOnlyTheItemsItTakesAndOneThatTakesNoneIsPassedOver) {
    auto rt = testing::make_runtime(filtered_view);
    const Step steps[] = {
        {{0, {"/x.png", "/y.md", "Image.png"}, {20, 20}}, {"png enter /x.png Image.png"}},
        {{2, {"/x.png", "/y.md", "/drops/cat.png"}, {20, 20}}, {"png drop /x.png /drops/cat.png"}},
        {{0, {"/y.md"}, {20, 20}}, {"all enter /y.md"}}, // nothing the inner one takes
        {{2, {"/y.md"}, {20, 20}}, {"all drop /y.md"}},
        // Data that hovered as an image but arrived as something else is not the image's.
        {{0, {"Image.png"}, {20, 20}}, {"png enter Image.png"}},
        {{2, {"/drops/page.html"}, {20, 20}}, {"png exit", "all drop /drops/page.html"}},
    };
    run_steps(*rt, steps);
}

} // namespace quarn::runtime::file_drop_test
