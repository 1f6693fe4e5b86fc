/*
 * Checks what copying from rendered markdown yields: the markdown source of the blocks a selection
 * touches, or no value when the plain text should be copied. The first two tests call the helpers
 * with hand-made pieces, each naming an element path and the selected part of its text. The last
 * one renders and calls the copy handler on the root.
 */
#include <gtest/gtest.h>

#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/kit/markdown/tests/render/support.hpp"

namespace quarn_kit::markdown {
namespace {

using quarn::el::CopyPiece;

// The three constants describe the same four blocks and must change together: STARTS holds the
// byte where each block begins in SOURCE. The third block takes ten bytes with its blank line, so
// the fourth starts at 16 + 10 = 26.
const std::string SOURCE = "A para\n\nB para\n\nC *para*\n\nD para\n";
const std::vector<std::uint64_t> STARTS = {0, 8, 16, 26};
const std::vector<std::string> KEYS = {"b0", "b1", "b2", "b3"};

// An empty text is not marked whole, since its length is 0; copy_source has to allow for that
// itself, which a case below checks.
CopyPiece piece(std::string path, std::uint64_t start, std::uint64_t end, std::uint64_t len) {
    CopyPiece p;
    p.path = std::move(path);
    p.start = start;
    p.end = end;
    p.text_len = len;
    p.whole = start == 0 && end == len && len > 0;
    return p;
}

TEST(CopyAsMarkdown, WholeBlocksCopyTheirSourceAndPartsOfOneBlockCopyPlainText) {
    struct Case {
        const char* what;
        std::vector<CopyPiece> pieces;
        std::optional<std::string> want;
    };
    // Lengths are those of the drawn text, so "C *para*" counts 6. A selection over several blocks
    // gives them in full even where its ends are partial, without the line feeds after the last
    // one. From first to last block it gives SOURCE unchanged, final line feed included.
    const Case cases[] = {
        {"part of one paragraph", {piece("b1", 1, 4, 6)}, std::nullopt},
        {"middle of 1 to middle of 3",
         {piece("b1", 2, 6, 6), piece("b2", 0, 6, 6), piece("b3", 0, 3, 6)},
         "B para\n\nC *para*\n\nD para"},
        // Whole middle blocks copy just themselves, not the whole text.
        {"exactly one middle paragraph", {piece("b1", 0, 6, 6)}, "B para"},
        {"exactly blocks 1 and 2", {piece("b1", 0, 6, 6), piece("b2", 0, 6, 6)}, "B para\n\nC *para*"},
        {"first to last, whole", {piece("b0", 0, 6, 6), piece("b3", 0, 6, 6)}, SOURCE},
        {"first to last, partly", {piece("b0", 3, 6, 6), piece("b3", 0, 2, 6)}, SOURCE},
        {"a nested element of a block", {piece("b2/i0/b0", 0, 4, 4)}, "C *para*"},
        {"an empty text counts as whole", {piece("b1", 0, 6, 6), piece("b2", 0, 0, 0)}, "B para"},
        {"no block owns the paths", {piece("toolbar", 0, 3, 3), piece("b9", 0, 1, 1)}, std::nullopt},
        {"nothing selected", {piece("b1", 2, 2, 6)}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(copy_source(SOURCE, STARTS, KEYS, c.pieces), c.want) << c.what;
    // Without keys no path has an owner, so even a whole block gives no source.
    EXPECT_EQ(copy_source(SOURCE, STARTS, {}, std::vector{piece("b1", 0, 6, 6)}), std::nullopt);
}

// A key owns a path that equals it or continues with a slash. That is why "b2" doesn't own "b22",
// and "intro" doesn't own "intro-".
TEST(CopyAsMarkdown, TheLongestOwningKeyWins) {
    const std::vector<std::string> keys = {"intro", "intro-2", "b2", "intro"};
    EXPECT_EQ(block_of_path(keys, "intro/i0"), 3u); // equal lengths: the later one
    EXPECT_EQ(block_of_path(keys, "intro-2/i0/b1"), 1u);
    EXPECT_EQ(block_of_path(keys, "intro-"), std::nullopt);
    EXPECT_EQ(block_of_path(keys, "b2"), 2u);
    EXPECT_EQ(block_of_path(keys, "b22"), std::nullopt);
}

TEST(CopyAsMarkdown, OnlySelectableCopySourceRendersGetAHandler) {
    for (auto [selectable, copy] : {std::pair{true, true}, {true, false}, {false, true}}) {
        Markdown m = testing::markdown(SOURCE);
        m.selectable = selectable;
        m.copy_source = copy;
        // Byte 8 is where "B para" starts, so that block is keyed "second" instead of "b1".
        m.block_keys = {{8, "second"}};
        quarn::el::El root = std::move(m).render(testing::light_style());
        const bool has = root.handlers && root.handlers->copy;
        ASSERT_EQ(has, selectable && copy);
        if (!has)
            continue;
        // The handler knows the keys the blocks were given.
        std::vector<CopyPiece> pieces = {piece("second", 0, 6, 6)};
        EXPECT_EQ((*root.handlers->copy)(pieces), "B para");
    }
}

} // namespace
} // namespace quarn_kit::markdown
