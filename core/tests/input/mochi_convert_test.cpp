/*
 * Checks how a parsed EDN tree becomes a Mochi export: which decks and cards are kept, how
 * templates are filled in, and how tags, order and reviews are worked out. The broader tests write
 * EDN text, parse it and pass the tree to convert, so they depend on the EDN reader too. The later
 * ones call single steps directly, namely render_template, field_text, trashed_decks and
 * review_from_value, with inputs that are awkward to write as a document. Several cases are about
 * cost rather than results: very deep sections, very long deck chains and templates that multiply
 * a large field.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/import/mochi/edn.hpp"
#include "core/import/mochi/read.hpp"
#include "core/tests/input/mochi_values.hpp"

using namespace mochi_test;
namespace mochi = kestrin_core::import::mochi;

namespace {

// A failed conversion is recorded as a test failure and gives an empty Export. Callers therefore
// assert the number of decks before they index into them.
mochi::Export convert_edn(const std::string& text, std::uint64_t attachments = 0) {
    auto root = mochi::edn::parse(text);
    EXPECT_TRUE(root.ok()) << root.error().message;
    auto out = mochi::convert(*root, attachments);
    EXPECT_TRUE(out.ok()) << out.error().message;
    return out.ok() ? *out : mochi::Export{};
}

TEST(MochiConvert, WholeExport) {
    const std::string text = R"({
 :templates [{:id "t1"
              :content "Q: <<Front>>\n---\n<<#Notes>>Notes: <<notes>><</notes>><<^Notes>>none<</notes>>"
              :fields {:f1 {:name "Front"} :f2 {:name " Notes "}}}]
 :decks [{:id "d1" :name "  Spanish  "
          :cards [{:content "hola\n---\nhello\n\n#lang #es" :tags ["vocab" :kw 3] :pos "b"
                   :created-at #inst "2024-01-31"
                   :reviews [{:date 1700000000 :remembered? true :duration 2.5}
                             {:date "2023-01-01"}
                             {:remembered? true}
                             {:date 1600000000 :remembered? "yes" :duration -1}]}
                  {:content "  "}
                  {:content "x" :trashed? true}
                  {:template-id "t1" :pos "a" :fields {:f1 {:value "front text"} :F2 "some notes"}}]}
         {:name "   " :parent-id "d1"}
         {:id "gone" :trashed? true :cards [1 2 3]}
         {:id "child" :parent-id "gone" :cards [{:content "under trash"}]}]
 :cards [{:deck-id "deck-1" :content "root card"} {:deck-id "nowhere" :content "x"} "not a map"]})";
    const mochi::Export got = convert_edn(text, 4);

    mochi::Export want;
    // Counts cards, not decks. Two are lost in `d1` (the blank one and the trashed one), three in
    // the trashed deck, one in its child, and two at the root (an unknown deck and a string),
    // which makes 8.
    want.skipped = 8;
    want.attachments = 4;
    mochi::ExportDeck spanish{"d1", "Spanish", std::nullopt, {}};
    // This card comes last in the input but has pos "a", so it moves ahead of pos "b". Its `:F2`
    // matches field `f2` regardless of case, and the field's name " Notes " matches `<<notes>>`
    // after trimming.
    spanish.cards.push_back(mochi::ExportCard{"Q: front text\n---\nNotes: some notes", {}, std::nullopt, {}});
    // The card's own tags come first, with the keyword as its name and the number 3 dropped; those
    // from the closing hashtag line follow and that line leaves the content. Reviews are sorted by
    // date, and the one without a date is left out. Seconds become milliseconds, so a duration of
    // 2.5 gives 2'500, while -1 gives none.
    spanish.cards.push_back(mochi::ExportCard{"hola\n---\nhello",
                                              {"vocab", "kw", "lang", "es"},
                                              1'706'659'200'000,
                                              {{1'600'000'000'000, 3, std::nullopt},
                                               {1'672'531'200'000, 1, std::nullopt},
                                               {1'700'000'000'000, 3, 2'500}}});
    // The second deck has no id and gets one from its position, counted from 0: `deck-1`. The root
    // card names that id and so lands here. The blank name is replaced, and the parent link to
    // `d1` is kept.
    mochi::ExportDeck untitled{"deck-1", "Untitled deck", "d1", {}};
    untitled.cards.push_back(mochi::ExportCard{"root card", {}, std::nullopt, {}});
    want.decks = {spanish, untitled};
    EXPECT_EQ(got, want);
}

TEST(MochiConvert, RootForms) {
    // The root must be a plain map; even a tagged map is refused. A map with none of the known
    // keys is accepted, as the check after the loop shows, and gives an empty export.
    for (const char* text : {"[1 2]", "#tag {:decks []}", "nil"}) {
        auto root = mochi::edn::parse(text);
        ASSERT_TRUE(root.ok());
        auto out = mochi::convert(*root, 0);
        ASSERT_FALSE(out.ok()) << text;
        EXPECT_EQ(out.error(), kestrin_core::Error::invalid_params("this isn't a Mochi export"));
    }
    EXPECT_EQ(convert_edn("{:other 1}"), mochi::Export{});
    // Both root cards are skipped: one names a deck that doesn't exist and the other names none.
    EXPECT_EQ(convert_edn(R"({:cards [{:deck-id "x" :content "a"} {:content "b"}]})").skipped, 2u);
}

TEST(MochiConvert, CardsInOrderOfPos) {
    // Positions compare by bytes, so "Zz" comes before "a0" because upper-case letters have
    // smaller codes. A locale-aware or case-blind sort would swap them. A card without a pos goes
    // last.
    const auto got = convert_edn(R"({:decks [{:id "d" :cards [{:content "none"} {:content "lower" :pos "a0"}
                                                             {:content "upper" :pos "Zz"}]}]})");
    ASSERT_EQ(got.decks.size(), 1u);
    std::vector<std::string> order;
    for (const auto& c : got.decks[0].cards)
        order.push_back(c.content);
    EXPECT_EQ(order, (std::vector<std::string>{"upper", "lower", "none"}));
}

TEST(MochiConvert, HashtagLines) {
    struct Case {
        std::string content;
        std::string want_content;
        std::vector<std::string> want_tags;
    };
    // Only closing lines made up entirely of hashtags are removed; `#tag word` and `#a!` keep
    // their lines as content. Lines are taken from the bottom up, past blank ones, so `#one` above
    // `#two` gives {two, one}, while tags within a line keep their order. Letters and digits
    // outside ASCII count as part of a tag.
    const Case cases[] = {
        {"first\n---\nthird\n\n#a #b-c/d_e", "first\n---\nthird", {"a", "b-c/d_e"}},
        {"text\n#tag word", "text\n#tag word", {}},
        {"text\r\n#one\r\n\r\n#two", "text", {"two", "one"}},
        {"#only #tags", "", {"only", "tags"}},
        {"text\n# #x", "text\n# #x", {}},
        {"text  \n#\xC3\xA9t\xC3\xA9 #\xD9\xA3", "text", {"\xC3\xA9t\xC3\xA9", "\xD9\xA3"}},
        {"text\n#a!", "text\n#a!", {}},
    };
    for (const auto& c : cases) {
        // The content is pasted into an EDN string with no escaping. Its line breaks go in raw,
        // and a new case with a quote or a backslash would need to escape it.
        const std::string text = "{:decks [{:id \"d\" :cards [{:content \"" + c.content + "\"}]}]}";
        const auto got = convert_edn(text);
        ASSERT_EQ(got.decks.size(), 1u);
        ASSERT_EQ(got.decks[0].cards.size(), 1u) << c.content;
        EXPECT_EQ(got.decks[0].cards[0].content, c.want_content) << c.content;
        EXPECT_EQ(got.decks[0].cards[0].tags, c.want_tags) << c.content;
    }
}

TEST(MochiConvert, FieldValuesAsText) {
    // The bars in the template keep the eleven results apart, so an empty one still shows. False,
    // nil, a date and a list under `:value` give empty text, 2.0 loses its fraction, and 1e21 is
    // written out in digits. The numeric key 7 is passed over without an error.
    const auto got = convert_edn(
        R"({:templates [{:id "t" :content "<<a>>|<<b>>|<<c>>|<<d>>|<<e>>|<<f>>|<<g>>|<<h>>|<<i>>|<<j>>|<<k>>"}]
        :decks [{:id "d" :template-id "t"
                 :cards [{:fields {:a true :b false :c 12 :d -3 :e 2.0 :f 1.5 :g 1e21 :h :kw :i nil :j #inst "2024-01-01"
                                   :k {:value [1]} "ÉCOLE" "ignored" 7 "not an id"}}]}]})");
    ASSERT_EQ(got.decks.size(), 1u);
    ASSERT_EQ(got.decks[0].cards.size(), 1u);
    EXPECT_EQ(got.decks[0].cards[0].content, "true||12|-3|2|1.5|1000000000000000000000|kw|||");
}

TEST(MochiConvert, TemplateFieldsByIdOrName) {
    // Left open inside the card list; each case adds one card and then `]}]}` closes the cards,
    // the deck, the deck list and the root.
    const std::string prefix =
        R"({:templates [{:id "t" :content "<<#Notes>>has<</notes>><<^NOTES>>none<</Notes>>|<<F1>>"
                                                :fields {:f1 {:name "Notes"}}}]
                                   :decks [{:id "d" :template-id "t" :cards [)";
    struct Case {
        std::string card;
        std::string want;
    };
    // A card may give field `f1` by its id or by its name, in any case. When it gives both,
    // `<<#Notes>>` still shows and `<<F1>>` takes the value stored under the id. A blank value
    // counts as absent, which selects the `none` branch. A card whose own template id is unknown
    // falls back to its content.
    const Case cases[] = {
        {R"({:fields {:f1 "x"}})", "has|x"},
        {R"({:fields {:F1 {:value "  "}}})", "none|"},
        {R"({:fields {}})", "none|"},
        {R"({:fields {:notes "own" :f1 "by id"}})", "has|by id"},
        {R"({:template-id "missing" :content "plain"})", "plain"},
    };
    for (const auto& c : cases) {
        const auto got = convert_edn(prefix + c.card + "]}]}");
        ASSERT_EQ(got.decks.size(), 1u);
        ASSERT_EQ(got.decks[0].cards.size(), 1u) << c.card;
        EXPECT_EQ(got.decks[0].cards[0].content, c.want) << c.card;
    }
}

TEST(MochiConvert, RenderTemplate) {
    const mochi::FieldTable fields{{"x", "1"}, {"y", "2"}, {"blank", "  "}};
    struct Case {
        std::string tmpl;
        std::string want;
    };
    // A `<<` without `>>` stays as text, while an unknown name or a stray closing tag gives
    // nothing. A section left open runs to the end. A closing tag ends the innermost open section:
    // in `<<#x>>a<<^x>>b<</x>>c` it ends the `^x` one, so only the b is hidden. In the last row
    // the tag runs from `<<b` to the first `>>`, which swallows the closing tag as part of an
    // unknown name.
    const Case cases[] = {
        {"a <<x>> b", "a 1 b"},
        {"<< X >><<missing>><<>>", "1"},
        {"a << b", "a << b"},
        {"a <<x", "a <<x"},
        {"<</x>>y", "y"},
        {"<<#x>>shown<</X>>after", "shownafter"},
        {"<<#blank>>hidden<</blank>>after", "after"},
        {"<<^missing>>shown<</missing>>", "shown"},
        {"<<^x>>hidden<</x>>", ""},
        {"<<#x>>no end", "no end"},
        {"<<#missing>>no end", ""},
        {"<<#x>><<y>><</x>>", "2"},
        {"<<#x>>a<<#x>>b<</x>>c<</x>>d", "abcd"},
        {"<<#x>>a<<^x>>b<</x>>c", "ac"},
        {"<<#x>>[<<#y>>(<<y>>)<</y>>]<</x>>", "[(2)]"},
        {"<<#x>>a<<b<</x>>", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mochi::render_template(c.tmpl, fields), c.want) << c.tmpl;

    // Each `^m` section is shown because `m` is missing, and none is closed, so 100'000 of them
    // are open when the x is reached. A renderer that called itself for each level could run out
    // of stack here.
    std::string deep;
    for (int n = 0; n < 100'000; ++n)
        deep += "<<^m>>";
    EXPECT_EQ(mochi::render_template(deep + "x", fields), "x");

    // The name asked for is trimmed and matched without regard to case. A missing field is
    // nullopt, which a caller can tell from an empty one.
    EXPECT_EQ(mochi::field_text(fields, " X "), "1");
    EXPECT_EQ(mochi::field_text(fields, "z"), std::nullopt);
}

TEST(MochiConvert, TemplateOutputIsBounded) {
    // A field of 1 MiB repeated by a template a thousand times would unfold to 1 GiB.
    std::string tmpl;
    for (int n = 0; n < 1000; ++n)
        tmpl += "<<f>>";
    const std::string text = "{:templates [{:id \"t\" :content \"" + tmpl +
                             "\"}] :decks [{:id \"d\" :template-id \"t\" "
                             ":cards [{:fields {:f \"" +
                             std::string(1 << 20, 'x') + "\"}}]}]}";
    // The document itself is only a little over 1 MiB and must parse, so the limit has to be
    // applied by convert while the cards are being filled in.
    auto root = mochi::edn::parse(text);
    ASSERT_TRUE(root.ok());
    auto out = mochi::convert(*root, 0);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message, "the cards of this Mochi export are too large to import");
}

TEST(MochiConvert, TrashedDecks) {
    using L = mochi::DeckLink;
    // The expected set holds positions in the deck list, not ids, because two decks may share an
    // id.
    struct Case {
        std::string name;
        std::vector<L> decks;
        std::unordered_set<std::size_t> want;
    };
    // A deck is out if it or a deck above it is trashed; a cycle with no trashed deck is kept.
    // With a repeated id, children belong to the later deck: `c` hangs from the second `p`, which
    // isn't trashed, so only position 0 is out.
    const Case cases[] = {
        {"grandparent",
         {{"c", "b", false}, {"b", "a", false}, {"a", std::nullopt, true}, {"x", "nope", false}},
         {0, 1, 2}},
        {"cycle kept", {{"a", "b", false}, {"b", "a", false}}, {}},
        {"cycle with a trashed deck", {{"a", "b", false}, {"b", "a", true}, {"c", "a", false}}, {0, 1, 2}},
        {"later id takes over",
         {{"p", std::nullopt, true}, {"p", std::nullopt, false}, {"c", "p", false}},
         {0}},
        {"self parent", {{"a", "a", false}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mochi::trashed_decks(c.decks), c.want) << c.name;

    // A long chain is settled in one pass, not one walk per deck.
    std::vector<L> chain;
    // Each deck's parent comes after it and only the last is trashed, so nothing is known until
    // the far end is reached. Walking up separately from each of the 200'001 decks would take
    // about twenty billion steps.
    for (int n = 0; n < 200'000; ++n)
        chain.push_back(L{std::to_string(n), std::to_string(n + 1), false});
    chain.push_back(L{"200000", std::nullopt, true});
    EXPECT_EQ(mochi::trashed_decks(chain).size(), chain.size());
}

TEST(MochiConvert, ReviewFromValue) {
    struct Case {
        Value v;
        std::optional<mochi::ExportReview> want;
    };
    // A review needs a date that can be read; without one there is no result. Dates and durations
    // arrive in seconds and are stored in milliseconds, so 10 becomes 10'000. A duration of 1e300
    // would overflow 64 bits and is held at the maximum, and NaN counts as no duration.
    const Case cases[] = {
        {m({{k("date"), i(10)}}), mochi::ExportReview{10'000, 1, std::nullopt}},
        {t("x", m({{k("date"), i(10)}, {k("remembered?"), t("y", b(false))}})),
         mochi::ExportReview{10'000, 3, std::nullopt}},
        {m({{k("date"), i(10)}, {k("remembered?"), b(false)}, {k("duration"), t("d", i(3))}}),
         mochi::ExportReview{10'000, 1, 3'000}},
        {m({{k("date"), i(10)}, {k("remembered?"), nil()}, {k("duration"), f(1e300)}}),
         mochi::ExportReview{10'000, 1, std::numeric_limits<std::int64_t>::max()}},
        {m({{k("date"), i(10)}, {k("duration"), f(std::numeric_limits<double>::quiet_NaN())}}),
         mochi::ExportReview{10'000, 1, std::nullopt}},
        {m({{k("date"), s("someday")}}), std::nullopt},
        {m({{k("remembered?"), b(true)}}), std::nullopt},
        {l({i(1)}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mochi::review_from_value(c.v), c.want) << show(c.v);
}

} // namespace
