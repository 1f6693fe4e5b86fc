#include "quarn/kit/syntax/highlighter.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "quarn/quarn/runtime/cx/commit_generation.hpp"

namespace quarn_kit::syntax {
namespace {

using quarn::runtime::cx::set_commit_generation;

// Each cache test runs on a thread of its own, so it starts from an empty cache.
template <class F>
void on_fresh_thread(F f) {
    std::thread(f).join();
}

std::string spans_text(std::string_view code, const Highlights& spans) {
    std::string out;
    for (const HighlightSpan& s : *spans) {
        if (!out.empty())
            out += ' ';
        out += token_kind_name(s.style.kind);
        out += " \"";
        out += code.substr(s.start, s.end - s.start);
        out += '"';
    }
    return out;
}

Highlighter custom(std::uint64_t id, std::vector<HighlightSpan> spans, int* calls = nullptr) {
    auto f = std::make_shared<const Highlighter::Custom>(
        [spans, calls](std::optional<std::string_view>, std::string_view) {
            if (calls)
                ++*calls;
            return spans;
        });
    return Highlighter{f, id};
}

HighlightSpan token(std::size_t start, std::size_t end, TokenKind kind = TokenKind::Keyword) {
    return {start, end, SpanStyle::token(kind)};
}

TEST(Highlighter, CutsLongCodeAtTheLastLineFeedOfTheWindow) {
    on_fresh_thread([] {
        Highlighter h;
        std::string exact = std::string(MAX_HIGHLIGHT_BYTES - 1, ' ') + "1";
        EXPECT_EQ(spans_text(exact, h.highlight("json", exact)), R"(Number "1")");

        std::string over = exact + " ";
        EXPECT_TRUE(h.highlight("json", over)->empty());

        std::string lf_first = "\n" + std::string(MAX_HIGHLIGHT_BYTES, '1');
        EXPECT_TRUE(h.highlight("json", lf_first)->empty());

        std::string cut = "1,\n2" + std::string(MAX_HIGHLIGHT_BYTES, ' ');
        EXPECT_EQ(highlight_cut(cut), "1,");
        EXPECT_EQ(spans_text(cut, h.highlight("json", cut)), R"(Number "1" Punctuation ",")");
    });
}

TEST(Highlighter, LanguageNamesSelectTheScanner) {
    on_fresh_thread([] {
        Highlighter h;
        for (std::string_view name : {"JSON", "Json", "json"})
            EXPECT_EQ(spans_text("[1]", h.highlight(name, "[1]")),
                      R"(Punctuation "[" Number "1" Punctuation "]")")
                << name;
        for (std::string_view name : {"c", "cpp", "rb", "file.rs", " rust", ""})
            EXPECT_TRUE(h.highlight(name, "fn main() {}")->empty()) << name;
        EXPECT_TRUE(h.highlight(std::nullopt, "fn main() {}")->empty());
        // Unknown and absent languages are cached too: one entry per distinct name.
        EXPECT_EQ(highlight_cache_stats().entries, 10u);
    });
}

TEST(Highlighter, KeyFoldsIdLanguageAndCode) {
    // The key is SipHash-1-3 with zero keys over the id, the language's presence, the language
    // and the kept code, each text closed by 0xFF.
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>(i == 0 ? 7 : 0);
    bytes += std::string("\1\0\0\0\0\0\0\0", 8);
    bytes += "rs\xff";
    bytes += "fn\xff";
    EXPECT_EQ(highlight_key(7, "rs", "fn"), base::siphash13(bytes));
    EXPECT_NE(highlight_key(7, std::nullopt, "fn"), highlight_key(7, "", "fn"));
    EXPECT_NE(highlight_key(7, "r", "sfn"), highlight_key(7, "rs", "fn"));
}

TEST(Highlighter, EntriesAreKeptPerLanguageAndPerHighlighter) {
    on_fresh_thread([] {
        std::string code = "let x = 1";
        Highlighter plain;
        auto js = plain.highlight("js", code);
        auto ts = plain.highlight("ts", code);
        EXPECT_EQ(highlight_cache_stats().entries, 2u);
        EXPECT_EQ(plain.highlight("js", code), js); // a hit hands out the same shared list
        EXPECT_EQ(plain.highlight("ts", code), ts);
        EXPECT_EQ(highlight_cache_stats().entries, 2u);

        int calls_a = 0, calls_b = 0;
        Highlighter a = custom(1, {token(0, 3)}, &calls_a);
        Highlighter b = custom(2, {token(4, 5)}, &calls_b);
        auto from_a = a.highlight("js", code);
        auto from_b = b.highlight("js", code);
        EXPECT_EQ(highlight_cache_stats().entries, 4u);
        EXPECT_EQ(spans_text(code, from_a), R"(Keyword "let")");
        EXPECT_EQ(spans_text(code, from_b), R"(Keyword "x")");
        EXPECT_EQ(a.highlight("js", code), from_a);
        EXPECT_EQ(calls_a, 1);
        EXPECT_EQ(calls_b, 1);
        // The cost counts the code, the spans and the entry itself.
        EXPECT_EQ(highlight_cache_stats().total, 4 * (code.size() + 96) + 40 * (js->size() + ts->size() + 2));
    });
}

TEST(Highlighter, CustomSpansAreMadeSafeToDraw) {
    on_fresh_thread([] {
        std::string code = "abcdefghijklmnop";
        EXPECT_EQ(*custom(1, {token(5, 10), token(0, 7), token(8, 12)}).highlight("x", code),
                  (std::vector<HighlightSpan>{token(0, 7), token(8, 12)}));

        // Empty, reversed, past the end, and a kind past the ten theme colours: all dropped.
        auto bad_kind = static_cast<TokenKind>(12);
        HighlightSpan colored{2, 3, SpanStyle::colored({1, 0, 0, 1})};
        EXPECT_EQ(*custom(2, {token(3, 3), token(4, 1), token(10, 17), token(0, 1, bad_kind), colored})
                       .highlight("x", code),
                  (std::vector<HighlightSpan>{colored}));

        // Ends inside a character are dropped; ends on boundaries kept.
        std::string text = "a\xc3\xa9z"; // a, e-acute (two bytes), z
        EXPECT_EQ(*custom(3, {token(0, 2), token(2, 4), token(1, 3)}).highlight("x", text),
                  (std::vector<HighlightSpan>{token(1, 3)}));

        std::vector<HighlightSpan> many;
        for (std::size_t i = 0; i < 9000; ++i)
            many.push_back(token(i, i + 1));
        std::string long_code(9000, 'x');
        EXPECT_EQ(custom(4, many).highlight("x", long_code)->size(), 8192u);
    });
}

TEST(Highlighter, CustomFunctionRunsOutsideTheCacheBorrow) {
    on_fresh_thread([] {
        // A custom function that highlights something itself would be a nested borrow if it ran
        // inside the cache's borrow.
        auto f = std::make_shared<const Highlighter::Custom>(
            [](std::optional<std::string_view>, std::string_view code) {
                auto inner = Highlighter{}.highlight("json", code);
                return std::vector<HighlightSpan>(inner->begin(), inner->end());
            });
        Highlighter h{f, 9};
        EXPECT_EQ(spans_text("[true]", h.highlight("x", "[true]")),
                  R"(Punctuation "[" Number "true" Punctuation "]")");
    });
}

TEST(Highlighter, RecentEntriesSurvivePassingTheBudget) {
    on_fresh_thread([] {
        Highlighter h;
        auto code = [](int i) { return std::to_string(i) + std::string(32000, ' '); };
        std::vector<Highlights> first, second;
        set_commit_generation(1);
        for (int i = 0; i < 100; ++i)
            first.push_back(h.highlight("json", code(i)));
        set_commit_generation(2);
        for (int i = 100; i < 140; ++i)
            second.push_back(h.highlight("json", code(i)));
        // Past 4 MiB, yet everything was used in this generation or the one before.
        EXPECT_GT(highlight_cache_stats().total, HIGHLIGHT_CACHE_BUDGET);
        EXPECT_EQ(highlight_cache_stats().entries, 140u);

        set_commit_generation(3);
        auto last = h.highlight("json", code(140));
        EXPECT_LT(highlight_cache_stats().entries, 141u);
        for (int i = 100; i < 140; ++i)
            EXPECT_EQ(h.highlight("json", code(i)), second[i - 100]) << i; // still cached: the same list
        EXPECT_EQ(h.highlight("json", code(140)), last);
        EXPECT_NE(h.highlight("json", code(0)), first[0]);   // the oldest went
        EXPECT_EQ(*first[0], *h.highlight("json", code(0))); // a handed-out list stays valid
        set_commit_generation(0);
    });
}

} // namespace
} // namespace quarn_kit::syntax
