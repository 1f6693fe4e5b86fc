#include <gtest/gtest.h>

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {
namespace {

TEST(Model, EmptyTextHasOneParagraph) {
    TextEdit e("");
    EXPECT_EQ(e.blocks.size(), 1u);
}

} // namespace
} // namespace quarn::edit
