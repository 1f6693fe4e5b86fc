// A parsed document owns its pieces in an arena of its own: copies and clones must not point
// into it, and documents must survive being moved, replaced and freed in any order.

#include <gtest/gtest.h>

#include "base/test_support/files.hpp"
#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/tests/dump/json.hpp"
#include "quarn/kit/markdown/tests/dump/records.hpp"
#include "quarn/kit/markdown/tests/invariants.hpp"

namespace {

namespace md = quarn_kit::markdown;

std::string every_block() {
    return base::test_support::read_file(std::string(QUARN_MARKDOWN_TESTS_DIR) + "/cards/every_block.md");
}

// Counts what reaches it, so a test can tell whether a copy fell back on the default resource.
class Counting final : public std::pmr::memory_resource {
  public:
    std::size_t allocations = 0;

  private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        ++allocations;
        return std::pmr::new_delete_resource()->allocate(bytes, align);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

TEST(Document, CopiesOutliveTheirOriginal) {
    const std::string text = every_block();
    md::Document doc = md::parser::parse(text, true);
    const std::string want = md::dump::document_json(doc);

    md::Document copied = doc;
    md::Document assigned = md::parser::parse("replaced", true);
    assigned = doc;
    md::Document moved = md::parser::parse("replaced", true);
    moved = std::move(doc); // frees the replaced document's arena, takes over the original's
    doc = md::parser::parse("# new", true);

    for (const md::Document* d : {&copied, &assigned, &moved}) {
        EXPECT_EQ(md::dump::document_json(*d), want);
        EXPECT_TRUE(md::invariants::check(text, *d).empty());
    }
    EXPECT_EQ(doc.root().size(), 1u);
}

// Clones go wholly into the resource they are given, at every depth, so a cache can join pieces
// of two documents in a third that owns them all.
TEST(Document, ClonesUseOnlyTheGivenResource) {
    const md::dump::Records doc = md::dump::records(md::parser::parse(every_block(), true));
    Counting heap, target;
    std::pmr::memory_resource* before = std::pmr::set_default_resource(&heap);
    {
        md::Blocks blocks = md::clone_blocks(doc.blocks, &target);
        md::SourceTrees trees = md::clone_trees(doc.trees, &target);
        for (const md::SourceTree& tree : doc.trees)
            (void)tree.shifted(3, &target);
        EXPECT_EQ(blocks.size(), doc.blocks.size());
        EXPECT_EQ(trees.size(), doc.trees.size());
    }
    std::pmr::set_default_resource(before);
    EXPECT_EQ(heap.allocations, 0u);
    EXPECT_GT(target.allocations, doc.blocks.size());
}

// A document outgrows many chunks, including pieces bigger than a chunk (a long code block, the
// root sequences), and documents freed out of order hand their chunks to the next ones.
TEST(Document, LargeDocumentsReuseTheirMemory) {
    std::string text = "```\n" + std::string(100000, 'x') + "\n```\n\n";
    for (int i = 0; i < 5000; ++i)
        text += "- item *" + std::to_string(i) + "*\n";
    md::Document first = md::parser::parse(text, false);
    const std::string want = md::dump::document_json(first);
    md::Document second = md::parser::parse(text, false);
    first = md::Document();
    md::Document third = md::parser::parse(text, false);
    EXPECT_EQ(md::dump::document_json(second), want);
    EXPECT_EQ(md::dump::document_json(third), want);
    EXPECT_EQ(third.root()[0].text().size(), 100000u);
    EXPECT_TRUE(md::invariants::check(text, third).empty());
}

} // namespace
