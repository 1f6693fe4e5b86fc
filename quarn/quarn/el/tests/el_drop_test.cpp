// Which dragged items an element takes: nothing without a drop handler, everything without a
// filter, else what the filter accepts, each side in the dragged order.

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
    auto with = [](bool handler, auto filter, bool filtered) {
        el::El e = el::el();
        if (handler)
            e = el::on_file_drop<App>(std::move(e),
                                      [](App&, const el::FileDrop&, el_tx::Tx&) { return true; });
        if (filtered)
            e = el::accept_drops(std::move(e), filter);
        return DropSpec::of(e.handlers.get());
    };
    const struct {
        const char* what;
        DropSpec spec;
        std::vector<std::string> accepted, refused;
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
        const DropSpec::Split s = c.spec.split(names);
        EXPECT_EQ(s.accepted, c.accepted) << c.what;
        EXPECT_EQ(s.refused, c.refused) << c.what;
    }
    EXPECT_FALSE(DropSpec::of(nullptr).on_drop);
}

} // namespace
} // namespace quarn::el_drop
