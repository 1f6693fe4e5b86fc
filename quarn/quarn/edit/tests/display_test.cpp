/*
 * Checks what an editor shows in place of its stored text: bullets or the text itself for secure
 * fields, and a running composition laid over the selection. display() gives the shown text, and
 * display_ranges() maps byte ranges of the stored text to ranges of the shown one. Secure and
 * composition state is written straight into the fields, so no key or input method events take
 * part.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {
namespace {

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TextEdit secret(std::string_view text, model::LineMode mode, bool revealed = false) {
    TextEdit e(text);
    e.secure = true;
    e.revealed = revealed;
    e.line_mode = mode;
    return e;
}

TEST(Display, SecretsShowBulletsOrTheirText) {
    struct Case {
        const char* name;
        TextEdit edit;
        std::string_view shown;
    };
    const std::string hundred(100, 'x');
    // The first text has 3 bytes but 2 characters, hence 2 bullets. The hundred characters give
    // twelve, so the length can't be read off.
    const Case cases[] = {
        {"one bullet a character",
         secret("\xC3\xA9"
                "a",
                model::LineMode::SingleLine),
         "••"},
        {"line mode unset", secret("abc", model::LineMode::Unbound), "•••"},
        {"concealed: twelve whatever the length", secret(hundred, model::LineMode::MultiLine),
         "••••••••••••"},
        {"concealed and empty", secret("", model::LineMode::MultiLine), ""},
        {"revealed", secret("abc", model::LineMode::MultiLine, true), "abc"},
    };
    for (const Case& c : cases) {
        const model::DisplayText d = c.edit.display();
        EXPECT_EQ(d.text.view(), c.shown) << c.name;
        EXPECT_FALSE(d.preedit) << c.name;
    }
    // Bullets stand for the text here, so even its full range maps to nothing.
    EXPECT_EQ(secret("abc", model::LineMode::SingleLine).display_ranges(0, 3), Ranges{});
}

TEST(Display, TheCompositionReplacesTheSelection) {
    TextEdit e("0123456789abcdefghij");
    e.set_selection(10, 15);
    // Two bytes take the place of the five selected ones, so stored offset 20 is shown at 17.
    e.preedit = model::Preedit{base::SecretString("XY"), std::nullopt};
    const model::DisplayText d = e.display();
    EXPECT_EQ(d.text.view(), "0123456789XYfghij");
    EXPECT_EQ(d.preedit, (std::pair<std::uint64_t, std::uint64_t>{10, 12}));

    struct Case {
        std::uint64_t start, end;
        Ranges want;
    };
    const Case cases[] = {
        {0, 20, {{0, 10}, {12, 17}}}, // around the composition, the part under it left out
        {2, 10, {{2, 10}}},           // ends where the selection starts: unchanged
        {15, 20, {{12, 17}}},         // after the selection: moved by 2 - 5
        {11, 14, {}},                 // wholly under the composition
        {5, 5, {}},
        {7, 3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e.display_ranges(c.start, c.end), c.want) << c.start << ".." << c.end;
}

TEST(Display, RangesSnapToCharacters) {
    TextEdit e("a\xC3\xA9z");
    // The accented letter fills bytes 1..3, so offset 2 goes back to 1, and 99 is cut to the
    // length, 4.
    EXPECT_EQ(e.display_ranges(2, 99), (Ranges{{1, 4}})) << "start snapped back, end clamped";
    EXPECT_EQ(e.display_ranges(0, 0), Ranges{});
}

} // namespace
} // namespace quarn::edit
