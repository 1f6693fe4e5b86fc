// libFuzzer target for the Markdown reader: any bytes, with autolinks on and off, give a
// Document that keeps its promises (see the invariant checker), and the document survives
// being written back as HTML, joined from two parts as the cache joins, copied and freed; a
// copy outlives its original.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/projection.hpp"
#include "quarn/kit/markdown/tests/dump/json.hpp"
#include "quarn/kit/markdown/tests/invariants.hpp"

namespace md = quarn_kit::markdown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string readable = md::parser::readable(text);
    for (bool autolinks : {true, false}) {
        md::Document doc = md::parser::parse(text, autolinks);
        auto errors = md::invariants::check(readable, doc);
        if (!errors.empty()) {
            for (const auto& e : errors)
                std::fprintf(stderr, "markdown invariant (autolinks %s): %s\n", autolinks ? "on" : "off",
                             e.c_str());
            std::abort();
        }
        std::string html = md::projection::to_html(doc);
        // The cache's join: the root blocks appended in two parts give the same document.
        md::Document joined;
        const std::size_t half = doc.root().size() / 2;
        joined.append_blocks(doc, 0, half, 0);
        joined.append_blocks(doc, half, doc.root().size(), 0);
        for (std::size_t i = 0; i < doc.checkpoint_count(); ++i)
            joined.add_checkpoint(doc.checkpoint(i));
        joined.code = doc.code;
        joined.tasks = doc.tasks;
        const std::string json = md::dump::document_json(doc);
        if (md::dump::document_json(joined) != json) {
            std::fprintf(stderr, "markdown blocks joined from two parts differ (autolinks %s)\n",
                         autolinks ? "on" : "off");
            std::abort();
        }
        // A copy has an arena of its own: it outlives the original, whose arena a move frees.
        md::Document kept = doc;
        doc = md::parser::parse("x", autolinks);
        if (!md::invariants::check(readable, kept).empty() || md::projection::to_html(kept) != html) {
            std::fprintf(stderr, "markdown copy differs from its original (autolinks %s)\n",
                         autolinks ? "on" : "off");
            std::abort();
        }
    }
    return 0;
}
