// libFuzzer target for the Markdown reader: any bytes, with autolinks on and off, give a
// Document that keeps its promises (see the invariant checker), and the document survives
// being written back as HTML, copied, shifted and freed; a copy outlives its original.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/projection.hpp"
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
        md::Blocks copy = md::clone_blocks(doc.blocks);
        for (const auto& tree : doc.trees)
            (void)tree.shifted(7);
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
