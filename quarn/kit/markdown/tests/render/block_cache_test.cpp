/*
 * Checks that reusing blocks from earlier renders gives the same element tree as building them
 * anew. The main test walks a list of changes; for each it renders with the blocks left by the one
 * before, drops them, renders again and compares the two trees as JSON. The other tests cover
 * marks on blocks that meet at a carriage return, and the sharing of children between two equal
 * renders. Kept blocks, parsed documents and the text measure outlive a render, so each test holds
 * a guard that resets them.
 */
#include "quarn/kit/markdown/block_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "quarn/kit/markdown/table.hpp"
#include "quarn/kit/markdown/tests/render/support.hpp"
#include "quarn/kit/markdown/tests/render/tree_json.hpp"

namespace quarn_kit::markdown::cache {
namespace {

using quarn::el::El;

std::string every_block_card() {
    std::ifstream in(std::filesystem::path(QUARN_MARKDOWN_TESTS_DIR) / "cards" / "every_block.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives the half-open byte range of the first occurrence, so a text must first appear in the block
// it is meant to mark. A five-byte text found at 10 gives {10, 15}.
Range source_range(const std::string& source, std::string_view text) {
    const std::size_t at = source.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return {at, at + text.size()};
}

// Clears on entry as well as on exit, so that counts of built blocks don't depend on which test
// ran before. The measure is reset here because one step below installs its own and leaves it in
// place.
struct NothingKept {
    NothingKept() { clear_documents(); }
    ~NothingKept() {
        render::set_measure({});
        clear_documents();
    }
};

// Each step changes the render the step before it left in the cache; the elements it gets must
// be those of a render with nothing kept.
TEST(MarkdownBlockCache, KeptBlocksGiveTheTreeOfAFreshRender) {
    NothingKept f;
    // Blocks late in the card find their code language and task state by counting: built
    // alone, they must count from where they stand.
    const std::string card = every_block_card() + "\n- [x] late task\n\n```rust\nfn late() {}\n```\n";
    // The number of top-level blocks. A step that expects this many wants every block built again.
    // Parsing here keeps the document but builds no blocks, so the first step still expects them
    // all.
    const std::size_t blocks = parse_cached(card).root().size();
    const auto toggle = std::make_shared<const render::TaskToggle>(
        [](El row, std::shared_ptr<const std::string>, std::uint64_t, bool) { return row; });
    // Labels the row with the key it is given, where the first toggle returns the row as it came,
    // so a row kept from the first differs from one built with this.
    const auto other_toggle = std::make_shared<const render::TaskToggle>(
        [](El row, std::shared_ptr<const std::string> key, std::uint64_t, bool) {
            return std::move(row).label(*key);
        });
    // Puts all the texts into one mark with several ranges. The offsets are those of the card,
    // found afresh on each call, so two steps with the same texts make equal marks in separate
    // objects.
    auto marked = [&](std::initializer_list<std::string_view> texts, bool current) {
        Mark m;
        for (std::string_view t : texts)
            m.ranges.push_back(source_range(card, t));
        m.current = current;
        return std::vector<Mark>{m};
    };
    // A change is applied to a fresh Markdown and a fresh light style, not to those of the step
    // before. That is why a step with an empty change undoes the marks or the dark style of its
    // predecessor.
    struct Step {
        const char* what;
        std::function<void(Markdown&, style::MarkdownStyle&)> change;
        std::optional<std::size_t> built; // blocks built again, where it is plain
    };
    // The order matters: a step that expects 0 must follow one with the same inputs, and one that
    // expects all blocks must follow one that differs from it.
    const Step steps[] = {
        {"first", [](Markdown&, style::MarkdownStyle&) {}, blocks},
        {"again", [](Markdown&, style::MarkdownStyle&) {}, 0},
        {"a mark in the paragraph", [&](Markdown& m, auto&) { m.marks = marked({"beats"}, false); }, blocks},
        {"the same mark", [&](Markdown& m, auto&) { m.marks = marked({"beats"}, false); }, 0},
        {"made current", [&](Markdown& m, auto&) { m.marks = marked({"beats"}, true); }, blocks},
        {"moved to a task, a cell and code",
         [&](Markdown& m, auto&) {
             m.marks = marked({"make cards", "meaning", "card.next"}, false);
         },
         std::nullopt},
        {"a range across blocks",
         [&](Markdown& m, auto&) { m.marks = marked({"chapter\n- [ ] make"}, false); }, std::nullopt},
        {"marks gone", [](Markdown&, auto&) {}, std::nullopt},
        {"marks on the late task and code",
         [&](Markdown& m, auto&) {
             m.marks = marked({"late task", "late()"}, false);
         },
         blocks},
        {"a preferred key",
         [](Markdown& m, auto&) {
             // The block that starts at byte 0 asks for a key of the form that blocks otherwise
             // get from their position.
             m.block_keys = {{0, "b3"}};
         },
         std::nullopt},
        {"task toggles", [&](Markdown& m, auto&) { m.on_task_toggle = toggle; }, blocks},
        {"the same toggles", [&](Markdown& m, auto&) { m.on_task_toggle = toggle; }, 0},
        {"other toggles", [&](Markdown& m, auto&) { m.on_task_toggle = other_toggle; }, blocks},
        {"read-only",
         [&](Markdown& m, auto&) {
             // The toggle is set again so that being read-only is the one difference from the step
             // before.
             m.on_task_toggle = other_toggle;
             m.tasks_read_only = true;
         },
         blocks},
        {"dark",
         [](Markdown&, style::MarkdownStyle& s) {
             s = style::MarkdownStyle::from_kit(quarn_theme_meridane::kit(true));
         },
         blocks},
        {"light again", [](Markdown&, auto&) {}, blocks},
        {"streaming, selectable, scrolling",
         [](Markdown& m, auto&) { m.streaming = m.selectable = m.code_scroll = true; }, blocks},
        {"revealed", [](Markdown& m, auto&) { m.reveal = 0.5f; }, blocks},
        {"cells measured by length",
         [](Markdown&, auto&) {
             // Without a limit a text measures 7 for each byte, so "abcd" gives 28; with a limit
             // it gives 3. This measure stays in force for the growing steps that follow.
             render::set_measure([](std::string_view t, auto, const auto&, std::optional<float> limit) {
                 return limit ? 3.0f : 7.0f * static_cast<float>(t.size());
             });
         },
         blocks},
        {"grown by a paragraph", [&](Markdown& m, auto&) { m.source = card + "\n\nmore words"; },
         std::nullopt},
        {"grown again", [&](Markdown& m, auto&) { m.source = card + "\n\nmore words, and more"; },
         std::nullopt},
    };
    for (const Step& step : steps) {
        Markdown m = testing::markdown(card);
        m.cache = true;
        style::MarkdownStyle st = testing::light_style();
        step.change(m, st);
        // Renders a copy, since the same input is needed again for the fresh render below.
        const std::string kept = tree_json::to_json(Markdown(m).render(st));
        // Taken before the second render, which makes a report of its own.
        const BlockReport report = last_blocks();
        if (step.built) {
            EXPECT_EQ(report.built, *step.built) << step.what;
        }
        // Each top-level block counts once, as built or as reused. The total comes from the step's
        // own source, because the growing steps have more blocks than the card.
        EXPECT_EQ(report.built + report.reused, parse_cached(m.source).root().size()) << step.what;
        // Only the blocks go, so the next render must build each one. That render also fills the
        // cache again, which leaves this step's blocks for the next step to reuse or reject.
        clear_blocks();
        EXPECT_EQ(kept, tree_json::to_json(Markdown(m).render(st))) << step.what;
    }
}

// A lone carriage return ends a line but not a line start: the block after it shares its line
// start with the one before, which a mark must still reach.
TEST(MarkdownBlockCache, MarksReachBlocksThatEndOnTheLineTheNextStartsOn) {
    NothingKept f;
    struct Case {
        std::string source;
        std::string_view marked;
    };
    // In the first case "code" is bytes 4 to 8, the carriage return is byte 8 and "para" starts at
    // 9. With no line feed between them, both blocks have 0 as their line start.
    const Case cases[] = {
        {"    code\rpara", "code"},
        {"    one\n    two\rpara", "two"},
        {"first\n\n    one\n    two\rpara\n\nlast", "two"},
        {"- a\r- b\rc", "b"},
    };
    for (const Case& c : cases) {
        Markdown m = testing::markdown(c.source);
        m.cache = true;
        auto render = [&](bool marked) {
            Markdown r = m;
            if (marked)
                r.marks.push_back(Mark{{source_range(c.source, c.marked)}, {}, {}, {}, {}, false});
            return tree_json::to_json(std::move(r).render(testing::light_style()));
        };
        // The renders alternate so that each finds the opposite state in the cache. If the mark
        // were missed, the marked render would return the plain blocks; if its removal were
        // missed, the third render would still show it.
        const std::string plain = render(false);
        const std::string marked = render(true);
        EXPECT_NE(marked, plain) << c.source;
        EXPECT_EQ(render(false), plain) << c.source << ": the mark is gone";
        EXPECT_EQ(render(true), marked) << c.source;
    }
}

TEST(MarkdownBlockCache, AnUnchangedCardSharesEveryBlocksChildren) {
    NothingKept f;
    Markdown m = testing::markdown(every_block_card());
    m.cache = true;
    // Both trees stay alive until the comparison, so equal addresses below mean one shared body
    // and not memory used twice.
    const El first = Markdown(m).render(testing::light_style());
    const El second = Markdown(m).render(testing::light_style());
    ASSERT_EQ(first.children_.size(), second.children_.size());
    std::size_t shared = 0;
    for (std::size_t i = 0; i < first.children_.size(); ++i) {
        const El& a = first.children_[i];
        const El& b = second.children_[i];
        EXPECT_EQ(a.key_, b.key_);
        EXPECT_TRUE(a.children_.empty() && b.children_.empty());
        // Two null pointers also compare equal, as for blocks that are plain texts. The count on
        // the next line makes sure that enough blocks really share a body.
        EXPECT_EQ(a.memo_body.get(), b.memo_body.get()) << *a.key_;
        shared += a.memo_body ? 1 : 0;
    }
    // Lists, quotes, code and the table hold children; paragraphs and headings are texts.
    EXPECT_GE(shared, 6u);
    // Without the cache every render builds its own.
    m.cache = false;
    EXPECT_FALSE(Markdown(m).render(testing::light_style()).children_[3].memo_body);
}

} // namespace
} // namespace quarn_kit::markdown::cache
