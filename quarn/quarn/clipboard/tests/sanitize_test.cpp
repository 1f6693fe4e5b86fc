#include <gtest/gtest.h>

#include "quarn/quarn/clipboard/sanitize.hpp"

namespace quarn::clipboard::sanitize {
namespace {

TEST(Sanitize, TextWithoutTagsIsUnchanged) { EXPECT_EQ(sanitize_html("a & b > c").view(), "a & b > c"); }

} // namespace
} // namespace quarn::clipboard::sanitize
