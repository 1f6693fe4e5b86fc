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
    EXPECT_NE(c.input.get(), n.input.get());
    EXPECT_EQ(c.input->placeholder, "type here");
}

TEST(Node, AnswersToItsPath) {
    Node n;
    n.path = "#0/list/row-3";
    EXPECT_TRUE(n.named("#0/list/row-3"));
    EXPECT_FALSE(n.named("row-4"));
}

TEST(Node, LayoutIdentifiersRoundTrip) {
    const quarn::layout::NodeId id{7, 3};
    EXPECT_EQ(runtime::types::layout_node_id(runtime::types::layout_id(id)), id);
}

} // namespace
