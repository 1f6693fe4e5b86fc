/*
 * Exercises the counted pointer Rc and its Weak companion: how copies and scopes move the two
 * counts, and when make_mut keeps, clones or moves the value. The identity of the value before and
 * after a write tells these cases apart.
 */
#include "base/rc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(Rc, CountsStrongAndWeakHolders) {
    auto a = make_rc<std::string>("tile");
    EXPECT_EQ(a.strong_count(), 1u);
    EXPECT_EQ(a.weak_count(), 0u);
    {
        // The copy raises only the strong count to 2, and the Weak only the weak count to 1; both
        // drop back when the scope closes.
        Rc<std::string> b = a;
        Weak<std::string> w(a);
        EXPECT_EQ(a.strong_count(), 2u);
        EXPECT_EQ(a.weak_count(), 1u);
        EXPECT_TRUE(b.ptr_eq(a));
        EXPECT_EQ(*w.upgrade(), "tile");
    }
    EXPECT_EQ(a.strong_count(), 1u);
    EXPECT_EQ(a.weak_count(), 0u);
}

TEST(Rc, WeakOutlivesTheValue) {
    Weak<std::vector<int>> w;
    {
        auto a = make_rc<std::vector<int>>(std::vector<int>{1, 2, 3});
        w = Weak<std::vector<int>>(a);
        EXPECT_EQ(w.strong_count(), 1u);
    }
    EXPECT_EQ(w.strong_count(), 0u);
    // With the last strong holder gone, upgrade gives an empty Rc, though the Weak itself is still
    // usable.
    EXPECT_FALSE(w.upgrade());
}

TEST(Rc, MakeMutClonesAValueSharedWithAnotherStrongHolder) {
    auto a = make_rc<std::string>("one");
    Rc<std::string> b = a;
    a.make_mut() = "two";
    EXPECT_EQ(*a, "two");
    EXPECT_EQ(*b, "one");
    EXPECT_EQ(a.strong_count(), 1u);
    EXPECT_EQ(b.strong_count(), 1u);
}

TEST(Rc, MakeMutMovesAValueOnlyWeakHoldersShare) {
    auto a = make_rc<std::string>("kept");
    Weak<std::string> w1(a), w2(a);
    const void* before = a.identity();
    a.make_mut() += "!";
    // Weak holders keep the old identity, whose strong count is now 0, so they can't see the
    // write.
    EXPECT_NE(a.identity(), before);
    EXPECT_EQ(*a, "kept!");
    EXPECT_EQ(a.strong_count(), 1u);
    EXPECT_EQ(a.weak_count(), 0u);
    EXPECT_EQ(w1.strong_count(), 0u);
    EXPECT_FALSE(w2.upgrade());
}

TEST(Rc, MakeMutLeavesAUniqueValueInPlace) {
    auto a = make_rc<int>(3);
    const void* before = a.identity();
    a.make_mut() = 4;
    EXPECT_EQ(a.identity(), before);
    EXPECT_EQ(*a, 4);
    EXPECT_NE(a.get_mut(), nullptr);
}

} // namespace
} // namespace base
