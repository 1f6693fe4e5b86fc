/*
 * Runs the picture and operation functions on small fixed inputs and compares exact results. Pixel
 * conversions, key choices and action names go through tables of cases, while PNG decoding and the
 * file icon are checked directly. The tests share no state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quarn/quarn/drag_out/operations.hpp"
#include "quarn/quarn/drag_out/picture.hpp"

namespace quarn::drag_out {
namespace {

using Px = std::array<std::uint8_t, 4>;

// Spells the channels as numbers, so a failed comparison is readable; streamed directly, a
// std::uint8_t prints as a character.
std::string str(const Px& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

TEST(DragOutPicture, ReadBackPixelsLoseTheirPremultipliedAlpha) {
    // In the first case (64·255 + 64) / 128 = 128. In the fourth, 200 at alpha 254 gives 51,127 /
    // 254, cut to 201, and 255 gives 256 before the cap brings it back to 255.
    const struct {
        Px in, out;
    } cases[] = {
        {{64, 0, 0, 128}, {128, 0, 0, 128}},      {{0, 0, 0, 0}, {0, 0, 0, 0}}, // nothing to undo
        {{10, 20, 30, 255}, {10, 20, 30, 255}},                                 // opaque stays
        {{200, 3, 255, 254}, {201, 3, 255, 254}},                               // rounds to nearest
        {{9, 9, 9, 1}, {255, 255, 255, 1}}, // a bad read-back saturates, never wraps
    };
    for (const auto& c : cases) {
        // The conversion works in place, so a copy keeps the input for the failure message.
        Px p = c.in;
        unpremultiply(p);
        EXPECT_EQ(str(p), str(c.out)) << str(c.in);
    }
}

TEST(DragOutPicture, FlatteningMixesInLinearLightOntoAnOpaqueBackdrop) {
    // Alpha 128 is 128 / 255, slightly over a half. White over black therefore mixes to 0.502 and
    // encodes to 188, while black over white leaves 0.498 and encodes to 187. Mixing the sRGB
    // bytes directly would give about 128.
    const struct {
        Px in;
        std::array<float, 3> backdrop;
        Px out;
    } cases[] = {
        {{200, 100, 50, 0}, {0, 0, 0}, {0, 0, 0, 255}},          // see-through: the backdrop
        {{200, 100, 50, 255}, {0, 0, 0}, {200, 100, 50, 255}},   // opaque keeps its colour
        {{255, 255, 255, 128}, {0, 0, 0}, {188, 188, 188, 255}}, // half white on black, in linear light
        {{0, 0, 0, 128}, {1, 1, 1}, {187, 187, 187, 255}},
    };
    for (const auto& c : cases) {
        Px p = c.in;
        flatten(p, c.backdrop);
        EXPECT_EQ(str(p), str(c.out)) << str(c.in);
    }
}

TEST(DragOutPicture, OnlyAPngDecodes) {
    // A 1 × 1 opaque red PNG.
    const std::vector<std::uint8_t> red = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
        0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const auto p = decode_png(red);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 1u);
    EXPECT_EQ(p->height, 1u);
    EXPECT_EQ(p->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // Cut to 30 bytes, the data starts like a PNG but can't be read through.
    EXPECT_FALSE(decode_png(std::vector<std::uint8_t>(red.begin(), red.begin() + 30)));
    EXPECT_FALSE(decode_png(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}));
}

TEST(DragOutPicture, TheFileIconIsAnOpaqueSheetWithItsCornerCut) {
    const Picture icon = file_icon(64);
    ASSERT_EQ(icon.rgba.size(), 64u * 64 * 4);
    // Pixels are stored row after row, four bytes each, with alpha last.
    auto alpha = [&](int x, int y) { return icon.rgba[(std::size_t(y) * 64 + std::size_t(x)) * 4 + 3]; };
    EXPECT_EQ(alpha(32, 40), 255) << "the middle of the sheet";
    EXPECT_EQ(alpha(2, 32), 0) << "beside the sheet";
    // At side 64 the fold starts at x 40.32 and ends at y 16.64. This pixel's centre (52.5, 5.5)
    // gives 12.18 + 11.14 − 12.8 = 10.52, above zero, so it is cut away.
    EXPECT_EQ(alpha(52, 5), 0) << "the folded corner";
}

TEST(DragOutOperations, HeldKeysPickAmongTheAllowedOperations) {
    // With copy and move allowed, both keys ask for link, which the mask lacks, so the choice
    // falls back to copy. With only move allowed, Ctrl is never consulted.
    const struct {
        std::uint8_t allowed;
        bool shift, control;
        std::uint8_t picked;
    } cases[] = {
        {COPY | MOVE | LINK, false, false, COPY},
        {COPY | MOVE | LINK, true, false, MOVE},
        {COPY | MOVE | LINK, false, true, COPY},
        {COPY | MOVE | LINK, true, true, LINK},
        {MOVE | LINK, false, false, MOVE},
        {COPY | MOVE, true, true, COPY}, // link not allowed
        {MOVE, false, true, MOVE},       // one operation ignores the keys
        {0, true, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose(c.allowed, c.shift, c.control), c.picked)
            << int(c.allowed) << " shift " << c.shift << " control " << c.control;
}

TEST(DragOutOperations, TheFinishedActionNamesTheOutcome) {
    // An empty name and one that outcome_of doesn't list end the same way, as not dropped.
    const struct {
        const char* action;
        std::uint8_t outcome;
    } cases[] = {{"XdndActionCopy", COPIED},   {"XdndActionMove", MOVED}, {"XdndActionLink", LINKED},
                 {"XdndActionPrivate", MOVED}, {"", NOT_DROPPED},         {"XdndActionAsk", NOT_DROPPED}};
    for (const auto& c : cases)
        EXPECT_EQ(outcome_of(c.action), c.outcome) << c.action;
}

} // namespace
} // namespace quarn::drag_out
