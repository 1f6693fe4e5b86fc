// The export reader hands each card over as soon as it is read, following where it stands in
// the document. Whatever the document, the export must be the one converted from the whole tree.

#include <gtest/gtest.h>

#include <string>

#include "core/import/mochi/edn.hpp"
#include "core/import/mochi/read.hpp"
#include "core/import/mochi/transit.hpp"

namespace mochi = kestrin_core::import::mochi;

namespace {

// The taken count keeps the comparison meaningful. Without it a reader that handed nothing over
// and fell back to the tree would pass each row.
struct Case {
    const char* name;
    const char* path; // its extension picks the reader
    std::string text;
    std::size_t taken; // cards handed over while reading
};

bool is_edn(const Case& c) { return std::string_view(c.path).ends_with(".edn"); }

// With a null sink the cards stay in the tree, which from_whole_tree relies on. With a sink they
// go to it during the parse.
kestrin_core::Result<mochi::Value> parse(const Case& c, mochi::CardSink* cards) {
    return is_edn(c) ? mochi::edn::parse(c.text, mochi::MAX_VALUES, cards)
                     : mochi::transit::parse(c.text, mochi::MAX_VALUES, cards);
}

// The export converted from the tree read without handing anything over.
kestrin_core::Result<mochi::Export> from_whole_tree(const Case& c) {
    // A parse error is passed on unchanged, because the test also compares errors between the two
    // routes.
    auto root = parse(c, nullptr);
    if (!root.ok())
        return root.error();
    // The attachment count is part of the compared Export, so read_bytes must also arrive at 0 for
    // these texts.
    return mochi::convert(*root, 0);
}

// Used only in failure messages. It leaves out deck names, parents, times and the details of
// reviews, so two exports that differ only there print the same.
std::string describe(const kestrin_core::Result<mochi::Export>& r) {
    if (!r.ok())
        return "error: " + r.error().message;
    std::string out = "skipped " + std::to_string(r->skipped);
    for (const auto& d : r->decks) {
        out += " | " + d.id + ":";
        for (const auto& card : d.cards)
            out += " [" + card.content + " " + std::to_string(card.tags.size()) + " tags " +
                   std::to_string(card.reviews.size()) + " reviews]";
    }
    return out;
}

TEST(MochiCardPlaces, ReadingMatchesTheWholeTree) {
    // Cards are counted as they are handed over, before any are sorted out. The first row gives 9:
    // four from `d1`, including the string and the trashed card, one each from `gone` and `kid`,
    // and three from the root list. For repeated keys the formats differ: in EDN the first one
    // counts, and `:cards` and `"cards"` are the same key, so one card is taken there; in JSON
    // objects the later one counts, which gives 2. Rows with 0 have a shape that the reader
    // doesn't follow, so the result has to come from the tree alone.
    const Case cases[] = {
        {"every kind of card, templates last", "x.edn",
         R"({:decks [{:id "d1" :name "A" :template-id "t"
                      :cards [{:content "a\n\n#x" :pos "b" :tags ["t1"] :created-at #inst "2024-01-31"
                               :reviews [{:date 1700000000 :remembered? true} {:date 1600000000}]}
                              {:fields {:f {:value "v"}} :pos "a"} "not a map" {:content "t" :trashed? true}]}
                     {:id "gone" :trashed? true :cards [{:content "z"}]}
                     {:id "kid" :parent-id "gone" :cards [{:content "k"}]}]
             :cards [{:deck-id "d1" :content "loose"} {:deck-id "nowhere" :content "n"} 7]
             :templates [{:id "t" :content "<<F>>!" :fields {:f {:name "F"}}}]})",
         9},
        {"a repeated key: the first one counts", "x.edn",
         R"({:decks [{:id "a" :cards [{:content "1"}] :cards [{:content "2"}]}]
             :decks [{:id "b" :cards [{:content "3"}]}]
             :cards [] "cards" [{:deck-id "a" :content "4"}]})",
         1},
        {"string keys, and tags on the way", "x.edn",
         R"({"decks" #list [#deck {"id" "a" "cards" #{#card {"content" "1"} {"content" "2"}}}]})", 2},
        {"discarded forms", "x.edn",
         R"(#_ {:decks [{:id "x" :cards [{:content "0"}]}]}
            {:decks #_ [{:id "y" :cards [{:content "1"}]}] [{:id "a" :cards [#_ {:content "2"} {:content "3"}]}]})",
         1},
        {"a root inside a tag the reader drops", "x.edn",
         R"(#uuid {:decks [{:id "a" :cards [{:content "1"}]}]})", 1},
        {"a root inside a tag is no export", "x.edn", R"(#tag {:decks [{:id "a" :cards [{:content "1"}]}]})",
         0},
        {"a tagged key matches nothing", "x.edn", R"({#k :decks [{:id "a" :cards [{:content "1"}]}]})", 0},
        {"decks that aren't a list", "x.edn", R"({:decks {:id "a" :cards [{:content "1"}]}})", 0},
        {"an error after cards were taken", "x.edn", R"({:decks [{:id "a" :cards [{:content "1"}]}] :x [})",
         1},

        {"a Transit map with cached keys", "x.json",
         R"(["^ ","~:decks",[["^ ","~:id","a","~:template-id","t","~:cards",
              [["^ ","~:fields",["^ ","~:f",["^ ","~:value","v"]]],["^ ","~:content","c","~:pos","~m5"]]],
             ["^ ","^1","b","^3",[["^ ","^6","d"]]]],
            "~:templates",[["^ ","^1","t","^6","<<F>>?","^4",["^ ","~:f",["^ ","~:name","F"]]]]])",
         3},
        {"JSON objects: sorted keys, the later of a repeated key", "x.json",
         R"({"~:templates":[{"~:id":"t","~:content":"<<F>>!","~:fields":{"~:f":{"~:name":"F"}}}],
             "~:decks":[{"~:id":"d","~:template-id":"t",
                         "~:cards":[{"~:fields":{"~:f":{"~:value":"v"}}},{"~:content":"c"}],
                         "~:cards":[{"~:content":"later wins"},{"~:fields":{"~:f":"w"}}]}]})",
         2},
        {"a quote at the top, a list and a set", "x.json",
         R"(["~#'",["^ ","~:decks",["~#list",[["^ ","~:id","a","~:cards",
              ["~#set",[["^ ","~:content","1"],["^ ","~:content","2"]]]]]]]])",
         2},
        {"a cmap at the top is read from the tree", "x.json",
         R"(["~#cmap",["~:decks",[["^ ","~:id","a","~:cards",[["^ ","~:content","1"]]]]]])", 0},
        {"decks in a cmap are no list", "x.json",
         R"(["^ ","~:decks",["~#cmap",[["^ ","~:id","a","~:cards",[["^ ","~:content","1"]]],1]]])", 0},
        {"a tag with more than one value is a list", "x.json",
         R"(["^ ","~:decks",[["^ ","~:id","a","~:cards",
              ["~#list",["^ ","~:content","1"],["^ ","~:content","2"]]]]])",
         1},
        {"a tagged object as the decks", "x.json",
         R"({"~:decks":{"~#foo":[{"~:id":"a","~:cards":[{"~:content":"1"}]}]}})", 1},
        {"text that isn't JSON", "x.json", R"(["^ ","~:decks",[["^ ","~:cards",[["^ ","~:content","1"]]]])",
         0},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure below, which would otherwise give only the line.
        SCOPED_TRACE(c.name);
        // A fresh sink for each row, since its records are counted. The parse result is dropped on
        // purpose: in the row with an error after the cards, the parse fails and yet one card must
        // already have been taken.
        mochi::CardRecords cards;
        (void)parse(c, &cards);
        EXPECT_EQ(cards.records.size(), c.taken);
        // This is the route under test, from bytes to a finished export, with the path's extension
        // choosing the format. The other route parses the same text again with no sink, so the two
        // share no state.
        const auto read = mochi::read_bytes(c.text, c.path);
        const auto whole = from_whole_tree(c);
        // ASSERT is needed because the lines below open both results in the same way. If one had
        // failed and the other not, one of them would be read in the wrong state.
        ASSERT_EQ(read.ok(), whole.ok()) << describe(read) << "\n" << describe(whole);
        // Failing rows are compared as well: handing cards over early must not change which error
        // is reported.
        if (read.ok())
            EXPECT_EQ(*read, *whole) << describe(read) << "\n" << describe(whole);
        else
            EXPECT_EQ(read.error(), whole.error());
    }
}

} // namespace
