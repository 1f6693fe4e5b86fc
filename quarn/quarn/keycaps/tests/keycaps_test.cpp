// The key-cap overlay's words: title-casing, how a cap reads, and which caps are dark.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "quarn/quarn/keycaps/keycaps.hpp"

namespace keycaps_test {

using namespace quarn::keycaps;
using quarn::tooling::args::KeysTheme;

TEST(KeyCaps, TitleCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A first character without case, as in "1a", passes unchanged and does not hand its turn to
    // the next one. "ǆ" is a single code point and has a single capital.
    const Case cases[] = {
        {"", ""},
        {"k", "K"},
        {"f5", "F5"},
        {"HELLO", "Hello"},
        {"éCOLE", "École"},
        // ß has no single upper-case character that lower-cases back to it: it stays.
        {"ßA", "ßa"},
        {"ǆ", "Ǆ"},
        {"1a", "1a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(title_case(c.in), c.out) << c.in;
}

TEST(KeyCaps, HowACapReads) {
    struct Case {
        Entry entry;
        std::string shown;
    };
    const std::string thirty(30, 'x');
    // The values are label, id, time, count and text. The 30-character row loses its first seven,
    // a to g, and so starts at "h". The é row shows that characters are counted, not bytes. 24
    // characters just fit and stay whole.
    const Case cases[] = {
        {{"↩", 0, 0, 3, false}, "↩ ×3"},
        {{"↩", 0, 0, 1, false}, "↩"},
        {{"hello", 0, 0, 1, true}, "hello"},
        {{"abcdefghijklmnopqrstuvwxyz0123", 0, 0, 1, true}, "…hijklmnopqrstuvwxyz0123"},
        {{"ééééééééééééééééééééééééé", 0, 0, 1, true}, "…ééééééééééééééééééééééé"},
        {{"   ", 0, 0, 1, true}, "␣␣␣"},
        {{std::string(30, ' '), 0, 0, 1, true}, "␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣␣"},
        {{std::string(24, 'y'), 0, 0, 1, true}, std::string(24, 'y')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.entry.shown(), c.shown) << c.entry.label;
}

TEST(KeyCaps, DarkOrLight) {
    using Bg = std::optional<std::array<float, 4>>;
    struct Case {
        const char* name;
        KeysTheme theme;
        Bg background;
        bool run_light;
        bool dark;
    };
    // The two asked themes come with a background and a run theme that both point the other way,
    // so only the request can decide. The auto rows over opaque colours likewise contradict the
    // run's theme, except the quarter grey, which tests the limit: its luma is not below 0.25. An
    // alpha of 0.5 is not enough to count as opaque.
    const Case cases[] = {
        {"dark asked", KeysTheme::Dark, Bg{{1, 1, 1, 1}}, true, true},
        {"light asked", KeysTheme::Light, Bg{{0, 0, 0, 1}}, false, false},
        {"auto over white", KeysTheme::Auto, Bg{{1, 1, 1, 1}}, false, false},
        {"auto over black", KeysTheme::Auto, Bg{{0, 0, 0, 1}}, true, true},
        {"auto over a quarter grey is light", KeysTheme::Auto, Bg{{0.25f, 0.25f, 0.25f, 1}}, false, false},
        {"auto over transparent, light run", KeysTheme::Auto, Bg{{1, 1, 1, 0.5f}}, true, false},
        {"auto over transparent, dark run", KeysTheme::Auto, Bg{{1, 1, 1, 0.2f}}, false, true},
        {"auto, background unknown", KeysTheme::Auto, std::nullopt, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dark_caps(c.theme, c.background, c.run_light), c.dark) << c.name;
}

} // namespace keycaps_test
