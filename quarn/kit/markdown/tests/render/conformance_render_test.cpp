// The rendered element tree, written back as HTML from the elements alone, against the
// document's own HTML on every in-scope CommonMark example: the renderer keeps every block,
// style, link and table cell the model holds, so it meets the published examples exactly as
// far as the model does.

#include <gtest/gtest.h>

#include <filesystem>

#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/projection.hpp"
#include "quarn/kit/markdown/tests/corpus.hpp"
#include "quarn/kit/markdown/tests/html_normal.hpp"
#include "quarn/kit/markdown/tests/render/support.hpp"
#include "quarn/kit/markdown/tests/render/tree_html.hpp"

namespace quarn_kit::markdown {
namespace {

const std::string CORPUS_DIR = QUARN_COMMONMARK_DIR;

std::string canonical(const std::string& html) {
    return tree_html::canonical_inline(html_normal::normalise(html));
}

TEST(RenderConformance, RenderedTreeWritesTheDocumentsHtml) {
    if (!std::filesystem::exists(CORPUS_DIR + "/spec.txt"))
        GTEST_SKIP() << "no CommonMark examples at " << CORPUS_DIR;
    const auto& style = testing::light_style();
    int compared = 0;
    for (const char* file : {"spec", "extensions", "regression"}) {
        for (const auto& e : corpus::read(CORPUS_DIR, file)) {
            if (!corpus::in_scope(e))
                continue;
            const bool autolinks = corpus::wants_autolinks(e);
            Markdown m = testing::markdown(e.markdown);
            // The cache parses with autolinks, the uncached path without.
            m.cache = autolinks;
            m.selectable = true;
            m.on_link = std::make_shared<const render::Decorator>([](quarn::el::El el) { return el; });
            const std::string got =
                canonical(tree_html::to_html(std::move(m).render(style), style.strong_weight));
            const std::string want = canonical(projection::to_html(parser::parse(e.markdown, autolinks)));
            ++compared;
            EXPECT_EQ(got, want) << file << " " << e.number << " (" << e.section << ")\n--- markdown\n"
                                 << e.markdown;
        }
    }
    EXPECT_GT(compared, 600);
}

TEST(RenderConformance, CanonicalNestingDependsOnCharacterStylesOnly) {
    struct Case {
        std::string_view a, b;
    };
    const Case cases[] = {
        {"<p><strong>a<em>b</em></strong></p>", "<p><strong>a</strong><strong><em>b</em></strong></p>"},
        {"<p><em><strong>x</strong></em></p>", "<p><strong><em>x</em></strong></p>"},
        {"<p><em><em>x</em></em></p>", "<p><em>x</em></p>"},
        {"<p><a href=\"u\">a</a><a href=\"u\">b</a></p>", "<p><a href=\"u\">ab</a></p>"},
        {"<pre><code class=\"language-rs\">a</code></pre>", "<pre><code>a</code></pre>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree_html::canonical_inline(c.a), tree_html::canonical_inline(c.b)) << c.a;
    EXPECT_NE(tree_html::canonical_inline("<p><em>a</em>b</p>"),
              tree_html::canonical_inline("<p><em>ab</em></p>"));
}

} // namespace
} // namespace quarn_kit::markdown
