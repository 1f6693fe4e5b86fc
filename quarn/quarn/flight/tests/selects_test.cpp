/*
 * Checks key-path selectors against element paths, both where the path ends with the element's own
 * key and where it stops at the enclosing element.
 */
#include "quarn/quarn/flight/selects.hpp"

#include <gtest/gtest.h>

namespace {

using quarn::flight::selects;
using quarn::flight::selects_under;

// A bare key matches whatever the path says. For "root/list/item" on "root/list/#2/#0/item", the
// key is cut from both, #0 and #2 are skipped, then "list" and "root" match in turn. Segments must
// match whole, so "st" doesn't find "list".
TEST(Selects, KeyPathSelectors) {
    struct Case {
        std::string_view selector, path;
        std::optional<std::string_view> key;
        bool want;
    };
    const Case cases[] = {
        {"item", "anything/at/all", "item", true},
        {"item", "", "item", true},
        {"list/item", "root/list/#2/item", "item", true},
        {"list/item", "root/other/item", "item", false},
        {"list/item", "item", "item", false},
        {"list/item", "list/item", "item", true},
        {"root/list/item", "root/list/#2/#0/item", "item", true},
        {"root/list/item", "list/item", "item", false},
        {"list/item", "root/list/item", std::nullopt, false},
        {"item", "item", std::nullopt, false},
        {"list/item", "root/list/other", "item", false},
        {"/item", "list/item", "item", false},
        {"st/item", "root/list/item", "item", false},
        {"#2/item", "list/#2/item", "item", false}, // positional path segments never match
        {"list/item", "root/list/xitem", "item", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selects(c.selector, c.path, c.key), c.want) << c.selector << " @ " << c.path;
}

// Here nothing is cut from the path. An empty path yields one empty segment, which can't equal
// "list".
TEST(Selects, UnderAnEnclosingPath) {
    EXPECT_TRUE(selects_under("list/item", "root/list", "item"));
    EXPECT_TRUE(selects_under("list/item", "root/list/#4", "item"));
    EXPECT_TRUE(selects_under("item", "whatever", "item"));
    EXPECT_FALSE(selects_under("list/item", "root/other", "item"));
    EXPECT_FALSE(selects_under("list/item", "root/list", std::nullopt));
    EXPECT_FALSE(selects_under("list/item", "", "item"));
}

} // namespace
