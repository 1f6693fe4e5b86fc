#include "quarn/kit/markdown/document_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/tests/corpus.hpp"
#include "quarn/kit/markdown/tests/dump/json.hpp"
#include "quarn/kit/markdown/tests/render/support.hpp"
#include "quarn/quarn/runtime/cx/commit_generation.hpp"

namespace quarn_kit::markdown::cache {
namespace {

using quarn::runtime::cx::set_commit_generation;
using Kind = ParseReport::Kind;

// Each test starts with an empty cache on generation `g` and leaves the thread at 0.
struct Fresh {
    explicit Fresh(std::uint64_t g = 0) {
        clear_documents();
        set_commit_generation(g);
    }
    ~Fresh() {
        set_commit_generation(0);
        clear_documents();
    }
};

TEST(DocumentCache, TheSameTextIsParsedOnce) {
    Fresh f;
    Markdown m = testing::markdown("# once\n\nparsed");
    m.cache = true;
    m.render(testing::light_style());
    EXPECT_EQ(last_parse().kind, Kind::Full);
    const SharedDocument first = parse_cached(m.source);
    EXPECT_EQ(last_parse().kind, Kind::Hit);
    const SharedDocument second = parse_cached(m.source);
    EXPECT_EQ(first.document.get(), second.document.get());
    EXPECT_EQ(document_cache_stats().entries, 1u);
    EXPECT_EQ(document_cache_stats().total, document_cost(2, m.source.size()));
}

TEST(DocumentCache, OnlyCachedRendersLinkBareAddresses) {
    Fresh f;
    for (bool cached : {false, true}) {
        Markdown m = testing::markdown("see https://example.org now");
        m.cache = cached;
        quarn::el::El root = std::move(m).render(testing::light_style());
        EXPECT_EQ(testing::at(root, "b0")->text->spans.empty(), !cached);
    }
}

TEST(DocumentCache, GrownTextIsParsedFromTheLastBlockWithAFinishedLine) {
    struct Case {
        std::string before, after;
        Kind kind;
        std::uint64_t from;
    };
    const std::string under_cap = std::string(parser::MAX_SOURCE_BYTES - 20, 'x') + "\n\nB line\n\nC line";
    const Case cases[] = {
        // B's checkpoint has no line feed after it; A's is at 0, which can't be used.
        {"A line\n\nB line", "A line\n\nB line!", Kind::Full, 0},
        {"A line\n\nB line\n\nC line", "A line\n\nB line\n\nC line!", Kind::Incremental, 8},
        // A link definition can change links anywhere.
        {"A line\n\nB line\n\nC [x]", "A line\n\nB line\n\nC [x]: /u", Kind::Full, 0},
        // Not a growth at the end: parsed whole.
        {"A line\n\nB line\n\nC line", "A line\n\nB lines\n\nC line", Kind::Full, 0},
        // Grown past the size cap: the whole text gives its message, a tail would not.
        {under_cap, under_cap + std::string(40, '!'), Kind::Full, 0},
    };
    for (const auto& c : cases) {
        Fresh f;
        parse_cached(c.before);
        const SharedDocument grown = parse_cached(c.after);
        const std::string_view end =
            std::string_view(c.after).substr(std::max<std::size_t>(c.after.size(), 40) - 40);
        EXPECT_EQ(last_parse().kind, c.kind) << end;
        EXPECT_EQ(last_parse().from, c.from) << end;
        EXPECT_EQ(grown.root().size(), parser::parse(c.after, true).root().size());
    }
}

TEST(DocumentCache, GrowingTextKeepsOnlyItsNewestVersion) {
    const std::string text = "one\n\ntwo\n\nthree and more";
    {
        // Generation 0: the previous version always goes.
        Fresh f(0);
        for (std::size_t n = 12; n <= text.size(); ++n)
            parse_cached(text.substr(0, n));
        EXPECT_EQ(document_cache_stats().entries, 1u);
        EXPECT_TRUE(document_cached(text));
        EXPECT_EQ(document_cache_stats().total, document_cost(3, text.size()));
    }
    {
        // A version used during the current generation stays; older ones go.
        Fresh f(4);
        parse_cached(text.substr(0, 14));
        parse_cached(text.substr(0, 15));
        EXPECT_EQ(document_cache_stats().entries, 2u);
        set_commit_generation(5);
        parse_cached(text.substr(0, 16));
        EXPECT_FALSE(document_cached(text.substr(0, 15)));
        EXPECT_TRUE(document_cached(text.substr(0, 14)));
        EXPECT_TRUE(document_cached(text.substr(0, 16)));
    }
}

// What a document holds apart from its checkpoints, as JSON.
std::string lists_json(const Document& d) {
    dump::Records records = dump::records(d);
    records.checkpoints.clear();
    return dump::records_json(records);
}

std::string lists_json(const SharedDocument& d) { return lists_json(*d.document); }

// Grows `text` a character at a time through the cache and compares every prefix with a fresh
// parse; returns how many prefixes were joined from an older version.
int grow(const std::string& name, const std::string& text) {
    clear_documents();
    int joined = 0;
    for (std::size_t n = 1; n <= text.size(); ++n) {
        if (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            continue;
        const std::string prefix = text.substr(0, n);
        const std::string got = lists_json(parse_cached(prefix));
        joined += last_parse().kind == Kind::Incremental;
        const std::string want = lists_json(parser::parse(prefix, true));
        if (got != want) {
            ADD_FAILURE() << name << " differs after " << n << " bytes\n--- text\n" << prefix;
            return joined;
        }
    }
    return joined;
}

TEST(DocumentCache, GrowingEveryExampleGivesTheFullParse) {
    const std::string corpus = QUARN_COMMONMARK_DIR;
    if (!std::filesystem::exists(corpus + "/spec.txt"))
        GTEST_SKIP() << "no CommonMark examples at " << corpus;
    Fresh f;
    int joined = 0;
    for (const char* file : {"spec", "extensions", "regression"})
        for (const auto& e : corpus::read(corpus, file))
            joined += grow(std::string(file) + " " + std::to_string(e.number), e.markdown);
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(fs::path(QUARN_MARKDOWN_TESTS_DIR) / "cards")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        joined += grow(entry.path().filename().string(), text.str());
    }
    // The joins are real: most growth past a first finished block is joined.
    EXPECT_GT(joined, 1000);
}

} // namespace
} // namespace quarn_kit::markdown::cache
