/*
 * Checks split_layers against a table of inputs, including empty text, nested parentheses and an
 * unmatched ')'.
 */
#include "quarn/kit/css/css.hpp"

#include <gtest/gtest.h>

using quarn_kit::css::split_layers;

TEST(SplitLayers, SplitsAtTopLevelCommas) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> pieces;
    };
    // The multi-byte white space literal is broken before "a" because a hex escape would take that
    // letter as another digit.
    const Case cases[] = {
        {"", {""}},
        {"  ", {""}},
        {"a", {"a"}},
        {" a , b ,c ", {"a", "b", "c"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"rgb(0, 0, 0) 1px, #fff 2px", {"rgb(0, 0, 0) 1px", "#fff 2px"}},
        {"f(g(1, 2), 3), x", {"f(g(1, 2), 3)", "x"}},
        {") a, b", {") a, b"}},
        {"\xc2\xa0"
         "a\xe2\x80\x83, b\t\n",
         {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_layers(c.text), c.pieces) << c.text;
}
