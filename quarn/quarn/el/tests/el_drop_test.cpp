// Which dragged items an element takes: nothing without a drop handler, everything without a
// filter, else what the filter accepts, each side in the dragged order; builders on a copy of
// an element leave the original's drop settings alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/el_drop.hpp"
#include "quarn/quarn/el/file_drop.hpp"

namespace quarn::el_drop {
namespace {

struct App {};

TEST(DropSpec, SplitsTheDraggedNamesByHandlerAndFilter) {
    const std::vector<std::string> names{"/a/cat.png", "/b/notes.md", "Image.png", "File"};
    auto images = [](std::string_view n) { return n.ends_with(".png"); };
    // Builds one element per table row and hands back its drop settings by value. The copy
    // matters: the element owning the handler record dies when the lambda returns, so a pointer
    // into it would dangle. With no settings to find, a default DropSpec stands in, so a row
    // without a handler can still call split.
    auto with = [](bool handler, auto filter, bool filtered) {
        el::El e = el::el();
        if (handler)
            e = el::on_drop<App>(std::move(e), [](App&, const std::vector<std::string>&, el_tx::Tx&) {});
        // Skipped when filtered is false, so "no filter" means the builder never ran, not that a
        // filter accepting everything was set.
        if (filtered)
            e = el::accept_drops(std::move(e), filter);
        const DropSpec* spec = DropSpec::of(e.handlers.get());
        return spec ? *spec : DropSpec{};
    };
    const struct {
        const char* what;
        DropSpec spec;
        std::vector<std::string> accepted, rejected;
    } cases[] = {
        {"no handler: nothing, even with a filter", with(false, images, true), {}, names},
        {"no handler, no filter", with(false, images, false), {}, names},
        {"a handler and no filter: everything", with(true, images, false), names, {}},
        {"a handler and a filter",
         with(true, images, true),
         {"/a/cat.png", "Image.png"},
         {"/b/notes.md", "File"}},
        {"a filter that takes nothing",
         with(
             true, [](std::string_view) { return false; }, true),
         {},
         names},
    };
    for (const auto& c : cases) {
        // Entries without a directory, such as "Image.png" and "File", go through the same filter
        // as full paths.
        const DropSpec::Split s = c.spec.split(names);
        EXPECT_EQ(s.accepted, c.accepted) << c.what;
        EXPECT_EQ(s.rejected, c.rejected) << c.what;
    }
    EXPECT_FALSE(DropSpec::of(nullptr));
}

TEST(DropSpec, EachBuilderFillsItsOwnSlotOfACopy) {
    el::El first = el::on_drop<App>(el::el(), [](App&, const std::vector<std::string>&, el_tx::Tx&) {});
    el::El second = first.clone();
    // The clone starts out on the same handler record, so this builder has to write to a record of
    // its own or the first element would hear rejected drags too.
    second = el::on_drop_hover_rejected<App>(std::move(second), [](App&, bool, el_tx::Tx&) {});
    const DropSpec* a = DropSpec::of(first.handlers.get());
    const DropSpec* b = DropSpec::of(second.handlers.get());
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->hears_rejected()) << "the element it was copied from keeps its own";
    EXPECT_TRUE(b->hears_rejected());
    EXPECT_TRUE(b->on_drop == a->on_drop) << "the copy shares the handlers it had";
    // The argument says whether the drag would be accepted. Just the rejected slot was filled, so
    // false finds a handler and true finds none.
    EXPECT_TRUE(b->hover_for(false));
    EXPECT_FALSE(b->hover_for(true));
}

} // namespace
} // namespace quarn::el_drop
