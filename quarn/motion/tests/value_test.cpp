/*
 * Checks how values are turned into animation lanes and back, mainly through `lanes_of` for
 * writing and `read_lanes` for reading. Rectangles and plain values are compared exactly, while
 * colour round trips through OKLab get a small tolerance. Two tests run conversions repeatedly in
 * changing orders, because colour conversions remember recent results and a mixed-up entry would
 * show up as another colour's value. The rest covers trace rounding and the stop on too few lanes.
 */
#include "quarn/motion/value.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace quarn_motion::value;

// The array has exactly LANES elements, the smallest size that `write_lanes` accepts.
template <class T>
std::array<float, Animatable<T>::LANES> lanes_of(const T& v) {
    std::array<float, Animatable<T>::LANES> out{};
    Animatable<T>::write_lanes(v, out);
    return out;
}

TEST(Value, RectMovesByItsCorners) {
    EXPECT_EQ(lanes_of(Rect{10, 20, 30, 40}), (std::array<float, 4>{10, 20, 40, 60}));
    const float lanes[] = {10, 20, 40, 60};
    EXPECT_EQ(Animatable<Rect>::read_lanes(lanes), (Rect{10, 20, 30, 40}));
    // Corners that crossed while moving are read back as they are: 40 - 50 gives a width of -10,
    // neither clamped nor swapped.
    const float crossed[] = {50, 0, 40, 10};
    EXPECT_EQ(Animatable<Rect>::read_lanes(crossed), (Rect{50, 0, -10, 10}));
}

TEST(Value, PlainCopies) {
    EXPECT_EQ(lanes_of(2.5f), (std::array<float, 1>{2.5f}));
    EXPECT_EQ(lanes_of(Vec2{1, -2}), (std::array<float, 2>{1, -2}));
    EXPECT_EQ(lanes_of(Corners{{1, 2, 3, 4}}), (std::array<float, 4>{1, 2, 3, 4}));
    const float four[] = {4, 3, 2, 1};
    EXPECT_EQ(Animatable<Corners>::read_lanes(four), (Corners{{4, 3, 2, 1}}));
    // The span covers just the first two of the four floats, as many as a Vec2 needs.
    EXPECT_EQ(Animatable<Vec2>::read_lanes(std::span<const float>(four, 2)), (Vec2{4, 3}));
}

TEST(Value, ColorLanesArePremultipliedOklab) {
    const auto white = lanes_of(SrgbColor{1, 1, 1, 1});
    EXPECT_NEAR(white[0], 1.0f, 1e-4f);
    EXPECT_NEAR(white[1], 0.0f, 1e-4f);
    EXPECT_NEAR(white[2], 0.0f, 1e-4f);
    EXPECT_EQ(white[3], 1.0f);
    EXPECT_EQ(lanes_of(SrgbColor{0, 0, 0, 1}), (std::array<float, 4>{0, 0, 0, 1}));
    // Every lane is multiplied by alpha, so at alpha 0 the colour itself is gone and four zeros
    // remain.
    EXPECT_EQ(lanes_of(SrgbColor{0.9f, 0.2f, 0.4f, 0.0f}), (std::array<float, 4>{0, 0, 0, 0}));

    // Half-transparent: the OKLab lanes scale with alpha, the hue stays.
    const auto red = lanes_of(SrgbColor{1, 0, 0, 1});
    const auto half = lanes_of(SrgbColor{1, 0, 0, 0.5f});
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(half[i], red[i] * 0.5f) << i;
    // Published OKLab of sRGB red.
    EXPECT_NEAR(red[0], 0.62796f, 1e-4f);
    EXPECT_NEAR(red[1], 0.22486f, 1e-4f);
    EXPECT_NEAR(red[2], 0.12585f, 1e-4f);
}

// Colours converted by turns (two fills a hundred cards fly between, and their neighbours in
// one channel) each keep their own OKLab: the sRGB decode and the published matrices, bit for
// bit, however often and in whatever order they come.
TEST(Value, ColoursConvertedByTurnsKeepTheirOwnOklab) {
    // Repeats the decode of the conversion under test with the same constants and float
    // arithmetic; a different form could change the last bit and fail the comparison below.
    const auto decode = [](float c) {
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    // Neighbours are chosen to be easy to confuse: blue one float step apart, the same components
    // in another order, and -0 beside 0, which compare equal but have different bits. The last
    // colour has components on the linear part of the decode.
    const SrgbColor colours[] = {
        {0.2f, 0.3f, 0.4f, 1},
        {0.2f, 0.3f, 0.9f, 1},
        {0.2f, 0.3f, std::nextafter(0.9f, 1.0f), 1},
        {0.3f, 0.2f, 0.9f, 1},
        {0.9f, 0.3f, 0.2f, 0.5f},
        {0.0f, 0.0f, 0.0f, 1},
        {-0.0f, 0.0f, 0.0f, 1},
        {1, 1, 1, 1},
        {0.04f, 0.5f, 0.04045f, 1},
    };
    constexpr std::size_t N = std::size(colours);
    for (int round = 0; round < 4; ++round) {
        for (std::size_t k = 0; k < N; ++k) {
            // Even rounds step by 5 through the 9 colours, which visits each once because 5 and 9
            // share no factor: round 0 goes 0, 5, 1, 6, 2, 7, 3, 8, 4. Odd rounds go backwards.
            const SrgbColor& c = colours[round % 2 == 0 ? (k * 5 + round) % N : N - 1 - k];
            const Lab want = linear_to_oklab(decode(c.r), decode(c.g), decode(c.b));
            const Lab got = c.to_oklab();
            using Bits = std::array<std::uint32_t, 3>;
            // Comparing bits rather than floats also catches a difference in the sign of zero.
            EXPECT_EQ(std::bit_cast<Bits>(got), std::bit_cast<Bits>(want))
                << c.r << " " << c.g << " " << c.b << ", round " << round;
        }
    }
}

// Lanes read back by turns, each set differing from the first in one lane only, each give
// their own colour, the same every time.
TEST(Value, LanesReadBackByTurnsKeepTheirOwnColour) {
    const std::array<float, 4> base{0.5f, 0.05f, -0.05f, 1.0f};
    std::vector<std::array<float, 4>> sets{base};
    for (std::size_t i = 0; i < 4; ++i) {
        auto nudged = base;
        // Alpha is lowered to 0.8 instead of raised, since reading clamps an alpha above 1.
        nudged[i] += i == 3 ? -0.2f : 0.05f;
        sets.push_back(nudged);
    }
    std::vector<SrgbColor> first;
    for (const auto& l : sets)
        first.push_back(Animatable<SrgbColor>::read_lanes(l));
    // The sets must give different colours first, or the rounds below could not notice one set
    // being answered with another's colour.
    for (std::size_t i = 1; i < sets.size(); ++i)
        EXPECT_NE(first[i], first[0]) << "lane " << i - 1;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t k = 0; k < sets.size(); ++k) {
            // Stepping by 3 through 5 sets visits each once per round, in round 0 as 0, 3, 1, 4,
            // 2.
            const std::size_t i = round % 2 == 0 ? (k * 3 + round) % sets.size() : sets.size() - 1 - k;
            EXPECT_EQ(Animatable<SrgbColor>::read_lanes(sets[i]), first[i])
                << "set " << i << ", round " << round;
        }
    }
}

TEST(Value, ColorReadsBack) {
    struct Case {
        std::array<float, 4> lanes;
        SrgbColor want;
    };
    // The limit of 1e-6 itself counts as transparent, and so does a negative alpha, which would
    // otherwise turn the signs of the other lanes.
    const Case transparent[] = {
        {{0.5f, 0.1f, 0.1f, 1e-6f}, {0, 0, 0, 0}},
        {{0.5f, 0.1f, 0.1f, 0.0f}, {0, 0, 0, 0}},
        {{0.5f, 0.1f, 0.1f, -0.3f}, {0, 0, 0, 0}},
    };
    for (const auto& c : transparent)
        EXPECT_EQ(Animatable<SrgbColor>::read_lanes(c.lanes), c.want) << c.lanes[3];

    const SrgbColor colours[] = {{1, 1, 1, 1}, {0.2f, 0.5f, 0.8f, 1}, {0.9f, 0.1f, 0.3f, 0.6f}, {0, 0, 0, 1}};
    for (const SrgbColor& c : colours) {
        const SrgbColor back = Animatable<SrgbColor>::read_lanes(lanes_of(c));
        EXPECT_NEAR(back.r, c.r, 1e-4f);
        EXPECT_NEAR(back.g, c.g, 1e-4f);
        EXPECT_NEAR(back.b, c.b, 1e-4f);
        EXPECT_NEAR(back.a, c.a, 1e-6f);
    }

    // Alpha above 1: clamped to 1, the colour un-premultiplied by 1.5.
    auto lanes = lanes_of(SrgbColor{0.2f, 0.5f, 0.8f, 1});
    // Scaling all four lanes alike leaves their ratios to alpha unchanged, so green still reads
    // 0.5.
    for (float& l : lanes)
        l *= 1.5f;
    const SrgbColor over = Animatable<SrgbColor>::read_lanes(lanes);
    EXPECT_EQ(over.a, 1.0f);
    EXPECT_NEAR(over.g, 0.5f, 1e-4f);

    // The midpoint of two colours' lanes stays inside the gamut after reading.
    const auto a = lanes_of(SrgbColor{0, 1, 0, 1});
    const auto b = lanes_of(SrgbColor{1, 0, 1, 0.4f});
    std::array<float, 4> mid{};
    // Opaque green and magenta at alpha 0.4 meet at alpha 0.7. Mixing in OKLab can leave the sRGB
    // range, which the clamp in reading must catch.
    for (int i = 0; i < 4; ++i)
        mid[i] = (a[i] + b[i]) * 0.5f;
    const SrgbColor m = Animatable<SrgbColor>::read_lanes(mid);
    for (float ch : {m.r, m.g, m.b})
        EXPECT_TRUE(ch >= 0.0f && ch <= 1.0f) << ch;
}

TEST(Value, TraceRounding) {
    struct Case {
        float v, want;
    };
    // 0.125 is exact in binary, so it is a true tie at 12.5 hundredths and shows that halves go
    // away from zero on both sides.
    const Case cases[] = {
        {1.234f, 1.23f}, {0.125f, 0.13f}, {-0.125f, -0.13f}, {2.0f, 2.0f}, {-3.999f, -4.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(round_trace(c.v), c.want) << c.v;
    EXPECT_TRUE(std::isnan(round_trace(std::nanf(""))));
}

// Both a read with 2 of 4 lanes and a write with 3 of 4 must stop. The suite name ends in
// DeathTest so that GoogleTest runs it ahead of ordinary suites.
TEST(ValueDeathTest, TooFewLanesStopTheProgram) {
    const float two[] = {1, 2};
    EXPECT_DEATH(Animatable<Rect>::read_lanes(two), "out of range");
    float out[3];
    EXPECT_DEATH(Animatable<SrgbColor>::write_lanes(SrgbColor{}, out), "out of range");
}

} // namespace
