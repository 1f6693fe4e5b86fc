/*
 * Checks Modifiers as a set of bits: its printed form, the operations that add, remove and
 * intersect flags, and the masking of unknown bits.
 */
#include "quarn/quarn/keys/modifiers.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace modifiers_test {

using namespace quarn::keys;

TEST(Modifiers, PrintTheSetFlagsByNameInTheirOrder) {
    struct Case {
        Modifiers mods;
        std::string_view want;
    };
    // Some sets are built out of order on purpose: Control | Shift must still print as
    // "shift+control", because the order comes from the flags and not from the expression.
    const Case cases[] = {
        {{}, "none"},
        {Modifier::Logo, "logo"},
        {Modifier::Control | Modifier::Shift, "shift+control"},
        {Modifier::Logo | Modifier::Alt | Modifier::Command, "command+alt+logo"},
        {Modifiers::from_bits(31), "shift+command+alt+control+logo"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        os << c.mods;
        EXPECT_EQ(os.str(), c.want);
    }
}

TEST(Modifiers, SetOperationsKeepTheOtherFlags) {
    // Shift is 1 and Command is 2, so the chord holds 3. Removing Shift leaves 2, and intersecting
    // with Shift | Alt, which is 5, leaves 1.
    const Modifiers chord = Modifier::Command | Modifier::Shift;
    EXPECT_TRUE(chord.command());
    EXPECT_TRUE(chord.shift());
    EXPECT_FALSE(chord.alt() || chord.control() || chord.logo());
    EXPECT_EQ(chord.with(Modifier::Shift, false), Modifiers(Modifier::Command));
    EXPECT_EQ(chord.with(Modifier::Alt), Modifier::Command | Modifier::Shift | Modifier::Alt);
    EXPECT_EQ(chord - Modifier::Command, Modifiers(Modifier::Shift));
    EXPECT_EQ(chord & (Modifier::Shift | Modifier::Alt), Modifiers(Modifier::Shift));
    EXPECT_TRUE(chord.any_of(Modifier::Alt | Modifier::Command));
    EXPECT_FALSE(chord.any_of(Modifier::Alt | Modifier::Logo));
    // The empty set shares no flag with anything, so the answer is false rather than trivially
    // true.
    EXPECT_FALSE(chord.any_of({}));
    Modifiers m;
    EXPECT_TRUE(m.empty());
    m.set(Modifier::Control);
    m |= Modifier::Logo;
    EXPECT_EQ(m.bits(), 8 | 16);
}

TEST(Modifiers, BitsOutsideTheFlagsAreDropped) {
    // Narrowing to eight bits alone would leave 0xe0 here; only the mask of 31 brings it to 0.
    EXPECT_EQ(Modifiers::from_bits(0xffffffe0u), Modifiers());
    EXPECT_EQ(Modifiers::from_bits(0x100u | 4u), Modifiers(Modifier::Alt));
}

} // namespace modifiers_test
