/*
 * Checks what a cloned node shares and what it copies, which selectors a node answers to, and that
 * a layout id survives conversion there and back.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/runtime/types/node.hpp"

namespace {

using namespace quarn;
using runtime::Node;

TEST(Node, CloneSharesRecordsAndCopiesTheInput) {
    Node n;
    n.path = "#0/field";
    n.key = "field";
    n.text = base::make_rc<el::TextSpec>("abc");
    n.input = std::make_unique<el::BoundInput>();
    n.input->placeholder = "type here";
    const Node c = n.clone();
    EXPECT_EQ(c.path, n.path);
    EXPECT_EQ(c.key, n.key);
    EXPECT_TRUE(c.text.ptr_eq(n.text));
    ASSERT_TRUE(c.input);
    // The input is held by a unique_ptr, so the clone needs an object of its own with equal
    // contents.
    EXPECT_NE(c.input.get(), n.input.get());
    EXPECT_EQ(c.input->placeholder, "type here");
}

TEST(Node, AnswersToItsPathAndAsAFlightSelectorToItsOwnKey) {
    Node n;
    n.path = "#0/list/row-3";
    EXPECT_TRUE(n.named("#0/list/row-3"));
    EXPECT_FALSE(n.named("row-3")) << "without a key of its own";
    n.key = "row-3";
    // Its trace name is no name it answers to.
    n.settings = base::make_rc<runtime::types::Settings>();
    n.settings.make_mut().static_text = "row-4";
    struct Case {
        const char* selector;
        bool named;
    };
    // "deck/row-3" fails because no "deck" lies on the path, and "list" fails because it names an
    // ancestor.
    const Case cases[] = {
        {"#0/list/row-3", true}, {"row-3", true},  {"list/row-3", true},
        {"deck/row-3", false},   {"row-4", false}, {"list", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(n.named(c.selector), c.named) << c.selector;
}

TEST(Node, LayoutIdentifiersRoundTrip) {
    // Two different numbers, so swapping the halves would show.
    const quarn::layout::NodeId id{7, 3};
    EXPECT_EQ(runtime::types::layout_node_id(runtime::types::layout_id(id)), id);
}

} // namespace
