// The cram queue: practice that goes round until every card is remembered once.

#include <gtest/gtest.h>

#include "core/cram.hpp"

namespace kestrin_core::cram {
namespace {

// Cards differ only in id and content, so a test can tell them apart by id.
model::CardView view(std::string id, std::string content = "") {
    return model::CardView{{std::move(id), "deck", std::move(content), {}, 0, 0, false}, {}, {}};
}

// Joins the ids from front to back, so a queue of B, C, A reads "BCA".
std::string order(const Cram& cram) {
    std::string out;
    for (const auto& v : cram.queue())
        out += v.card.id;
    return out;
}

// A wrong answer moves the front card to the back, a right one drops it and counts it. Removing C
// leaves the count at 1, and on the empty queue both answers change nothing, so it ends at 2.
TEST(Cram, AnswersRemoveOrRequeueTheFrontCard) {
    Cram cram({view("A"), view("B"), view("C")});
    EXPECT_EQ(cram.front()->card.id, "A");
    cram.answer(false);
    EXPECT_EQ(order(cram), "BCA");
    cram.answer(true);
    EXPECT_EQ(order(cram), "CA");
    EXPECT_EQ(cram.remembered(), 1u);
    cram.remove("C");
    EXPECT_EQ(order(cram), "A");
    EXPECT_EQ(cram.remembered(), 1u);
    cram.answer(false);
    EXPECT_EQ(order(cram), "A");
    cram.answer(true);
    EXPECT_EQ(cram.front(), nullptr);
    cram.answer(true);
    cram.answer(false);
    EXPECT_EQ(cram.remembered(), 2u);
    EXPECT_EQ(order(cram), "");
}

// With A queued twice, update touches only the first match, while remove drops both.
TEST(Cram, UpdateReplacesInPlaceAndNeverAdds) {
    Cram cram({view("A", "old"), view("B"), view("A", "second")});
    cram.update(view("A", "new"));
    EXPECT_EQ(cram.queue()[0].card.content, "new");
    EXPECT_EQ(cram.queue()[2].card.content, "second");
    cram.update(view("Z"));
    EXPECT_EQ(order(cram), "ABA");
    cram.remove("A");
    EXPECT_EQ(order(cram), "B");
    cram.update(view("A"));
    cram.remove("nope");
    EXPECT_EQ(order(cram), "B");
}

} // namespace
} // namespace kestrin_core::cram
