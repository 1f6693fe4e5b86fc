/*
 * Checks how a TextSpec keeps drawn text and written text in step. apply_case rewrites content in
 * place, moves ranges onto the new bytes and splits spans at ring edges; source_slice and
 * copy_slice turn drawn ranges back into written text; conceal and replace_content swap the
 * content itself. Offsets are bytes, so many samples use multi-byte letters, where byte and
 * character counts differ.
 */
#include "quarn/quarn/text/el_text.hpp"

#include <gtest/gtest.h>

namespace quarn::text::el_text {
namespace {

// Only notes the wanted case: content stays as written until apply_case runs, so ranges added in
// between are offsets into the source.
TextSpec upper(std::string_view text) {
    TextSpec t(text);
    t.text_case = Case::Upper;
    return t;
}

TEST(ApplyCase, UpperCasesTheSharpSWordAndCopiesItBack) {
    TextSpec t = upper("straße"); // six characters, seven bytes
    TextSpan all;
    all.start = 0;
    all.end = 7;
    all.weight = 700;
    t.spans.push_back(all);
    t.highlights.push_back(TextHighlight::make(4, 6, {})); // the sharp s
    t.apply_case();

    EXPECT_EQ(t.content.view(), "STRASSE");
    ASSERT_TRUE(t.case_map);
    EXPECT_EQ(t.source_text(), "straße");
    // ß takes two bytes and so does SS, so 0..7 and 4..6 keep their numbers across the change.
    EXPECT_EQ(t.spans[0].end, 7u);
    EXPECT_EQ(t.highlights[0].start, 4u);
    EXPECT_EQ(t.highlights[0].end, 6u);
    EXPECT_EQ(t.source_slice(4, 6), "ß");
    EXPECT_EQ(t.copy_slice(0, 7), "straße");
    EXPECT_EQ(t.copy_slice(0, 4), "stra");
    // A drawn range inside the SS widens to the whole source character.
    EXPECT_EQ(t.source_slice(5, 6), "ß");
}

TEST(ApplyCase, MapEntriesAscendOnePerCharacter) {
    TextSpec t = upper("aßé");
    t.apply_case();
    // One entry per character start plus a closing one at the end of the text: a at 0, ß at 1, é
    // at 3, end at 5.
    const std::vector<CaseMap::Entry> want = {{0, 0}, {1, 1}, {3, 3}, {5, 5}};
    EXPECT_EQ(t.case_map->entries, want);
    EXPECT_EQ(t.content.view(), "ASSÉ");
}

// Σ at the end of a word lowers to ς, not σ, so the result depends on a letter's neighbours.
TEST(ApplyCase, LowerCasesAFinalSigmaAsAWordEnd) {
    TextSpec t("ΟΔΟΣ");
    t.text_case = Case::Lower;
    t.apply_case();
    EXPECT_EQ(t.content.view(), "οδος");
    EXPECT_EQ(t.copy_slice(0, static_cast<std::uint32_t>(t.content.size())), "ΟΔΟΣ");
}

TEST(ApplyCase, WidensARangeInsideACharacter) {
    TextSpec t = upper("aéb");
    t.highlights.push_back(TextHighlight::make(2, 3, {})); // starts inside é
    t.uncopied.push_back({0, 2});
    t.apply_case();
    // é covers bytes 1..3: the start at 2 moves back to 1, and the uncopied end at 2 moves on to
    // 3.
    EXPECT_EQ(t.highlights[0].start, 1u);
    EXPECT_EQ(t.highlights[0].end, 3u);
    EXPECT_EQ(t.uncopied[0].start, 0u);
    EXPECT_EQ(t.uncopied[0].end, 3u);
}

TEST(ApplyCase, IllFormedBytesPassThrough) {
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xff escape.
    TextSpec t = upper(std::string_view("a\xff"
                                        "b",
                                        3));
    t.apply_case();
    EXPECT_EQ(t.case_map->entries.back().source, 3u);
    EXPECT_EQ(t.case_map->entries.back().drawn, t.content.size());
    EXPECT_EQ(t.content.view().substr(0, 1), "A");
}

TEST(ApplyCase, SecureTextKeepsItsCase) {
    TextSpec t = upper("secret");
    t.secure = true;
    // Applied, this ring would cut the span 0..6 into three; the count of one below shows that
    // secure text skips the splitting too.
    t.rings.push_back({{1, 0, 0, 1}, 1, 3, 1.0f});
    t.spans.push_back({});
    t.spans[0].end = 6;
    t.layout_key = LayoutKey{2.0f, 9};
    t.apply_case();
    EXPECT_EQ(t.content.view(), "secret");
    EXPECT_EQ(t.text_case, Case::Unchanged);
    EXPECT_EQ(t.spans.size(), 1u);
    EXPECT_FALSE(t.layout_key);
}

TEST(ApplyCase, RingSplits) {
    // Hides the text-case enum of the same name inside this test.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rings;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
    };
    // Ring edges cut the span and are clipped to it: rings 2..6 and 4..8 cut 0..10 at 2, 4, 6 and
    // 8, giving five pieces.
    const Case cases[] = {
        {"inside", {{3, 6}}, {{0, 3}, {3, 6}, {6, 10}}},
        {"starts before, ends inside", {{0, 4}}, {{0, 4}, {4, 10}}},
        {"covers the span", {{0, 12}}, {{0, 10}}},
        {"outside", {{12, 20}}, {{0, 10}}},
        {"two overlapping rings", {{2, 6}, {4, 8}}, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}},
    };
    for (const auto& c : cases) {
        TextSpec t("0123456789");
        TextSpan s;
        s.start = 0;
        s.end = 10;
        s.color = Color{0, 1, 0, 1};
        t.spans.push_back(s);
        for (auto [a, b] : c.rings)
            t.rings.push_back({{1, 0, 0, 1}, a, b, 1.0f});
        t.apply_case();
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const auto& p : t.spans) {
            got.emplace_back(p.start, p.end);
            EXPECT_EQ(p.color, s.color) << c.name;
        }
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_FALSE(t.case_map) << c.name;
    }
}

TEST(CopySlice, LeavesOutUncopiedRanges) {
    struct Case {
        const char* name;
        std::vector<Range> uncopied;
        std::uint32_t start, end;
        // nullopt means the copy is refused; an empty string is a valid copy with nothing left in
        // it.
        std::optional<std::string> want;
    };
    // Overlapping ranges count as their union: 2..5 and 3..7 drop bytes 2 to 6, leaving 01 and
    // 789.
    const Case cases[] = {
        {"none", {}, 0, 10, "0123456789"},
        {"one range", {{2, 4}}, 0, 10, "01456789"},
        {"overlapping ranges", {{2, 5}, {3, 7}}, 0, 10, "01789"},
        {"adjacent ranges", {{2, 4}, {4, 6}}, 0, 10, "016789"},
        {"range before the copy", {{0, 2}}, 3, 6, "345"},
        {"range over the copy start", {{0, 4}}, 3, 6, "45"},
        {"range past the copy", {{8, 10}}, 3, 6, "345"},
        {"everything", {{0, 10}}, 0, 10, ""},
        {"reversed copy", {}, 5, 3, ""},
        {"a reversed range leaves nothing out", {{5, 3}}, 2, 8, "234567"},
        {"past the end", {}, 8, 12, std::nullopt},
    };
    for (const auto& c : cases) {
        TextSpec t("0123456789");
        t.uncopied = c.uncopied;
        EXPECT_EQ(t.copy_slice(c.start, c.end), c.want) << c.name;
    }
}

TEST(SourceSlice, Bounds) {
    TextSpec t("héllo");
    // Unlike copy_slice, which gives an empty string for a reversed range, source_slice refuses
    // it.
    EXPECT_EQ(t.source_slice(5, 3), std::nullopt);
    EXPECT_EQ(t.source_slice(3, 3), "");
    EXPECT_EQ(t.source_slice(1, 3), "é");
    EXPECT_EQ(t.source_slice(2, 3), std::nullopt); // inside é
    EXPECT_EQ(t.source_slice(0, 7), std::nullopt);
    EXPECT_EQ(t.copy_slice(2, 4), std::nullopt);
}

TEST(Conceal, HidesTheLength) {
    const std::string long_text(1000, 'a');
    for (std::string_view text :
         {std::string_view("x"), std::string_view("correct horse"), std::string_view(long_text)}) {
        TextSpec t(text);
        t.secure = true;
        t.wrap = true;
        t.break_anywhere = true;
        t.max_lines = 3;
        t.spans.push_back({});
        t.links.push_back({});
        t.uncopied.push_back({0, 1});
        t.highlights.push_back(TextHighlight::make(0, 1, {}));
        t.conceal();
        EXPECT_EQ(t.content.view(), "••••••••••••");
        // Twelve bullets of three bytes each, whether the input had 1, 13 or 1000 characters.
        EXPECT_EQ(t.content.size(), 36u);
        EXPECT_TRUE(t.spans.empty());
        EXPECT_TRUE(t.links.empty());
        EXPECT_TRUE(t.uncopied.empty());
        EXPECT_EQ(t.highlights.size(), 1u);
        EXPECT_FALSE(t.wrap);
        EXPECT_FALSE(t.break_anywhere);
        EXPECT_EQ(t.max_lines, 0u);
        EXPECT_EQ(t.copy_slice(0, 36), std::nullopt);
    }
    // Empty secure text stays empty rather than becoming bullets, and even the empty range 0..0
    // can't be copied from it.
    TextSpec empty("");
    empty.secure = true;
    empty.conceal();
    EXPECT_TRUE(empty.content.empty());
    EXPECT_EQ(empty.copy_slice(0, 0), std::nullopt);

    TextSpec plain("shown");
    plain.conceal();
    EXPECT_EQ(plain.content.view(), "shown");
}

TEST(Conceal, DropsACaseMap) {
    TextSpec t = upper("abc");
    t.apply_case();
    // Set only after apply_case, which leaves secure text alone; set earlier, there would be no
    // upper-cased text for conceal to undo.
    t.secure = true;
    t.conceal();
    EXPECT_FALSE(t.case_map);
    EXPECT_EQ(t.text_case, Case::Unchanged);
}

TEST(ReplaceContent, ClearsTheLayoutKeyOnly) {
    TextSpec t("old");
    t.layout_key = LayoutKey{1, 2};
    t.spans.push_back({});
    t.replace_content("new text");
    EXPECT_EQ(t.content.view(), "new text");
    EXPECT_FALSE(t.layout_key);
    EXPECT_EQ(t.spans.size(), 1u);
    // The argument views the content being replaced, so the old bytes must stay readable until the
    // new content is built.
    t.replace_content(t.content.view().substr(4)); // from its own buffer
    EXPECT_EQ(t.content.view(), "text");
}

} // namespace
} // namespace quarn::text::el_text
