// libFuzzer target for the Markdown renderer: any bytes, rendered with marks, flags and
// styles chosen by the first bytes, give a tree whose every text highlight, style span,
// strike, link record and uncopied range lies inside its text on character boundaries; the
// same holds when the text arrives growing through the document cache. Blocks kept from an
// earlier render with other marks give the same tree as a render that keeps nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarn/kit/markdown/block_cache.hpp"
#include "quarn/kit/markdown/document_cache.hpp"
#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/kit/markdown/table.hpp"
#include "quarn/kit/markdown/tests/render/tree_json.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace md = quarn_kit::markdown;
using quarn::el::El;

namespace {

bool boundary(std::string_view s, std::size_t at) {
    return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

[[noreturn]] void fail(const char* what, std::size_t start, std::size_t end, std::string_view text) {
    std::fprintf(stderr, "markdown render: %s [%zu, %zu) outside or inside a character of a %zu-byte text\n",
                 what, start, end, text.size());
    std::abort();
}

void check_range(const char* what, std::size_t start, std::size_t end, std::string_view text, bool empty_ok) {
    if (start > end || (!empty_ok && start == end) || end > text.size() || !boundary(text, start) ||
        !boundary(text, end))
        fail(what, start, end, text);
}

void check(const El& e) {
    if (e.text) {
        const auto& t = *e.text;
        std::string_view text = t.source_text();
        for (const auto& h : t.highlights)
            check_range("highlight", h.start, h.end, text, false);
        for (const auto& s : t.spans)
            check_range("span", s.start, s.end, text, false);
        for (const auto& s : t.strikes)
            check_range("strike", s.start, s.end, text, false);
        for (const auto& l : t.links)
            check_range("link", l.start, l.end, text, false);
        for (const auto& u : t.uncopied)
            check_range("uncopied", u.start, u.end, text, false);
    }
    if (const quarn::el::MemoBody* body = quarn::el::memo_body_of(e))
        for (const El& c : body->children)
            check(c);
    for (const El& c : e.children_)
        check(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    // Byte 0: flags; byte 1: mark count; bytes 2-5: seed of the mark ranges.
    const std::uint8_t flags = data[0];
    const std::size_t mark_count = data[1] % 5;
    std::uint32_t seed = data[2] | data[3] << 8 | data[4] << 16 | std::uint32_t(data[5]) << 24;
    std::string_view text(reinterpret_cast<const char*>(data + 6), size - 6);
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Table cells measured by length: the text system is fuzzed on its own.
    static const bool measured = [] {
        md::render::set_measure([](std::string_view t, auto, const auto&, std::optional<float> limit) {
            return limit ? 3.0f : 7.0f * static_cast<float>(t.size());
        });
        return true;
    }();
    (void)measured;

    md::style::MarkdownStyle style = md::style::MarkdownStyle::from_kit(quarn_theme_meridane::kit(flags & 1));
    style.proportional_columns = flags & 2;
    style.code_font.font = (flags & 4) ? quarn::text::FontFamily::Sans : quarn::text::FontFamily::Mono;
    style.flush_first_column = flags & 8;
    md::Markdown m;
    m.source = std::string(text);
    m.cache = flags & 16;
    m.streaming = flags & 32;
    m.code_scroll = flags & 64;
    m.selectable = flags & 128;
    m.copy_source = true;
    m.on_link = std::make_shared<const md::render::Decorator>([](El e) { return e; });
    for (std::size_t i = 0; i < mark_count; ++i) {
        md::Mark& mark = m.marks.emplace_back();
        mark.current = i == 0;
        for (std::size_t r = next() % 6; r > 0; --r) {
            const std::size_t a = next() % (text.size() + 2), b = next() % (text.size() + 2);
            mark.ranges.push_back({a, b});
        }
    }
    El root = md::Markdown(m).render(style);
    check(root);
    // The same text arriving in three pieces through the cache.
    if (m.cache) {
        for (std::size_t cut : {text.size() / 3, 2 * text.size() / 3}) {
            md::Markdown part = m;
            part.source = std::string(text.substr(0, cut));
            check(std::move(part).render(style));
        }
        check(md::Markdown(m).render(style));
        // The first mark moved off, the rest kept: only blocks either reaches are built again.
        md::Markdown moved = m;
        if (!moved.marks.empty())
            moved.marks.erase(moved.marks.begin());
        const std::string kept = md::tree_json::to_json(md::Markdown(moved).render(style));
        md::cache::clear_blocks();
        if (kept != md::tree_json::to_json(md::Markdown(moved).render(style))) {
            std::fprintf(stderr, "markdown render: kept blocks differ from a fresh render\n");
            std::abort();
        }
    }
    return 0;
}
