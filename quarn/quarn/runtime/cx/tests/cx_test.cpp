#include "quarn/quarn/runtime/cx/cx.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::cx {
namespace {

using layout_read::Read;
using layout_read::Rect;

bool same_width(const void*, const Rect& a, const Rect& b) { return a.width == b.width; }

// A shared comparison that counts how many of its kind are alive.
struct Counted final : layout_read::SharedCompare {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
    bool equal(const Rect&, const Rect&) const override { return true; }
};

std::vector<std::string> keys_of(const Cx& cx) {
    std::vector<std::string> out;
    for (const auto& r : cx.reads())
        out.push_back(r.key);
    return out;
}

Cx root() {
    Cx cx;
    cx.path = "root";
    cx.caret = SeenCaret{"list/row-3", {4, 5}};
    cx.scale = 2.0f;
    cx.dark = true;
    cx.seen["stage"] = Rect{0, 0, 300, 200};
    cx.selection = std::make_shared<const std::vector<cx::SelectionBox>>(1);
    cx.chrome_inset = 72.0f;
    cx.time_scale = 0.5f;
    cx.system_reduced_motion = true;
    cx.reduced_motion = true;
    cx.note_read("stage", Read::rect());
    return cx;
}

TEST(Cx, ChildStartsFromEverythingTheParentHas) {
    const Cx parent = root();
    Cx child = parent.child();
    EXPECT_EQ(child.path, parent.path);
    ASSERT_TRUE(child.caret_for("row-3"));
    EXPECT_EQ(child.scale, 2.0f);
    EXPECT_TRUE(child.dark);
    EXPECT_EQ(child.seen.at("stage")->width, 300.0f);
    EXPECT_EQ(child.selection, parent.selection); // shared, not copied
    EXPECT_EQ(parent.selection.use_count(), 2);
    EXPECT_EQ(child.chrome_inset, 72.0f);
    EXPECT_EQ(child.time_scale, 0.5f);
    EXPECT_TRUE(child.system_reduced_motion && child.reduced_motion);
    EXPECT_EQ(keys_of(child), std::vector<std::string>{"stage"});
    // The child's reads are its own: noting there leaves the parent alone.
    child.note_read("surface", Read::rect());
    EXPECT_EQ(keys_of(parent), std::vector<std::string>{"stage"});
}

TEST(Cx, MergeFoldsReadsAndCarriesTheChildsOutputsBack) {
    Cx parent = root();
    parent.caret_read = true;
    Cx child = parent.child();
    child.note_read("stage", Read::compare(&same_width, nullptr)); // another kind of read: kept
    child.note_read("shell", Read::rect());
    child.note_read("shell", Read::rect()); // folds in the child already
    child.time_scale = 2.0f;
    child.reduced_motion = false; // copied back, not ORed
    child.caret_read = false;     // ORed: the parent's stays set
    parent.merge_child(std::move(child));

    EXPECT_EQ(keys_of(parent), (std::vector<std::string>{"stage", "stage", "shell"}));
    EXPECT_EQ(parent.time_scale, 2.0f);
    EXPECT_FALSE(parent.reduced_motion);
    EXPECT_TRUE(parent.caret_read);
    EXPECT_EQ(parent.selection.use_count(), 1); // the child's hold went with it

    Cx second = parent.child();
    second.caret_read = true;
    parent.caret_read = false;
    parent.merge_child(std::move(second));
    EXPECT_TRUE(parent.caret_read);
    EXPECT_EQ(parent.reads().size(), 3u); // everything the second child had was inherited
}

TEST(Cx, MergeReleasesTheCallbacksOfFoldedReads) {
    Cx parent;
    auto shared = std::make_shared<const Counted>();
    parent.note_read("shell", Read::compare(shared));
    Cx child = parent.child();
    child.note_read("shell", Read::compare(std::make_shared<const Counted>())); // another closure: kept
    EXPECT_EQ(Counted::alive, 2);
    shared.reset();
    parent.merge_child(std::move(child));
    EXPECT_EQ(parent.reads().size(), 2u);
    EXPECT_EQ(Counted::alive, 2);
    parent = Cx();
    EXPECT_EQ(Counted::alive, 0);
}

TEST(Cx, AProjectionWithoutValuesIsOneReadAndEachParameterisedOneIsItsOwn) {
    Cx cx;
    cx.seen["stage"] = Rect{0, 0, 300, 200};
    const auto width = [](const Rect& r) { return r.width; };
    EXPECT_EQ(cx.read_rect("stage", width), 300.0f);
    EXPECT_EQ(cx.read_rect("stage", width), 300.0f);
    EXPECT_EQ(cx.reads().size(), 1u) << "the same static comparison twice";
    const auto narrow = [](float x, const Rect& r) { return r.width - x < 480.0f; };
    EXPECT_EQ(cx.read_rect_with("stage", 100.0f, narrow), true);
    EXPECT_EQ(cx.read_rect_with("stage", 100.0f, narrow), true);
    EXPECT_EQ(cx.reads().size(), 3u) << "two shared comparisons";
    EXPECT_EQ(cx.read_rect("missing", width), std::nullopt);
    EXPECT_EQ(cx.read_window_rect("stage"), std::nullopt) << "the window form is a key of its own";
    EXPECT_EQ(keys_of(cx).back(), layout_read::window_key("stage"));

    // The comparison answers for the projection: a height change keeps the width read.
    const layout_read::LayoutRead& read = cx.reads()[0];
    EXPECT_FALSE(read.moved(Rect{0, 0, 300, 200}, Rect{5, 5, 300, 90}));
    EXPECT_TRUE(read.moved(Rect{0, 0, 300, 200}, Rect{0, 0, 300.25f, 200}));
    const layout_read::LayoutRead& flips = cx.reads()[1];
    EXPECT_FALSE(flips.moved(Rect{0, 0, 700, 10}, Rect{0, 0, 580.5f, 10}));
    EXPECT_TRUE(flips.moved(Rect{0, 0, 700, 10}, Rect{0, 0, 579.5f, 10}));
}

} // namespace
} // namespace quarn::runtime::cx
