#include "quarn/quarn/runtime/cx/text_attachment.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::cx {
namespace {

TEST(ClearTextAttachment, DropsTheBindingFromThisElementOnly) {
    el::El a = el::text("12:00");
    auto live = std::make_shared<const live::LiveText>("12:00");
    a.text_spec_mut().live_text = live;
    el::El b = a.clone(); // shares the text record
    ASSERT_EQ(a.text.get(), b.text.get());

    clear_text_attachment(a);
    EXPECT_FALSE(a.text->live_text);
    EXPECT_EQ(b.text->live_text, live); // the other holder keeps its record
    EXPECT_NE(a.text.get(), b.text.get());
    EXPECT_EQ(a.text->source_text(), "12:00");

    // Without a binding the record stays shared; without a record nothing happens.
    el::El c = el::text("plain");
    el::El d = c.clone();
    clear_text_attachment(c);
    EXPECT_EQ(c.text.get(), d.text.get());
    el::El bare = el::col();
    clear_text_attachment(bare);
    EXPECT_FALSE(bare.text);
}

} // namespace
} // namespace quarn::runtime::cx
