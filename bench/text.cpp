// Text system speed: shaping and laying out a long paragraph cold, re-breaking it at a new
// width (no shaping), measuring a text already cached, eliding a long line, and the caret,
// hit and selection geometry of a long paragraph.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "quarn/quarn/runtime/text_layout/truncate.hpp"
#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/emit.hpp"
#include "quarn/quarn/text/measure.hpp"
#include "quarn/quarn/text/text_system.hpp"

using namespace quarn::text;

namespace {

std::string paragraph(int words) {
    static const char* pool[] = {"review", "card", "the",     "interval", "grows", "after",  "each", "good",
                                 "answer", "and",  "shrinks", "when",     "you",   "forget", "a",    "fact"};
    std::string s;
    for (int i = 0; i < words; ++i) {
        if (i)
            s += ' ';
        s += pool[(i * 7 + 3) % 16];
    }
    return s;
}

void BM_ShapeParagraphCold(benchmark::State& state) {
    text_system::TextSystem sys({}, text_system::default_families());
    std::string text = "0000 " + paragraph(1000);
    el_text::TextStyle style;
    text_system::BuildInput in;
    in.style = &style;
    in.scale = 2.0f;
    in.max_width = 1200.0f;
    unsigned n = 0;
    for (auto _ : state) {
        // A new text each time, so every build misses the cache and shapes.
        ++n;
        for (int i = 0; i < 4; ++i)
            text[static_cast<std::size_t>(i)] = static_cast<char>('a' + (n >> (4 * i)) % 16);
        in.text = text;
        benchmark::DoNotOptimize(sys.build_layout(in));
        sys.end_commit();
    }
}
BENCHMARK(BM_ShapeParagraphCold)->Unit(benchmark::kMillisecond);

void BM_ReBreakAtNewWidth(benchmark::State& state) {
    text_system::TextSystem sys({}, text_system::default_families());
    const std::string text = paragraph(1000);
    el_text::TextStyle style;
    text_system::BuildInput in;
    in.text = text;
    in.style = &style;
    in.scale = 2.0f;
    float width = 1200.0f;
    in.max_width = width;
    sys.build_layout(in);
    const std::uint32_t shaped = sys.shaping_counter();
    for (auto _ : state) {
        sys.end_commit();
        sys.end_commit(); // the previous width is idle and held only by the cache: re-broken in place
        width = width == 1200.0f ? 900.0f : 1200.0f;
        in.max_width = width;
        benchmark::DoNotOptimize(sys.build_layout(in));
    }
    state.counters["shapings"] = static_cast<double>(sys.shaping_counter() - shaped);
}
BENCHMARK(BM_ReBreakAtNewWidth)->Unit(benchmark::kMicrosecond);

void BM_MeasureCached(benchmark::State& state) {
    el_text::TextStyle style;
    measure::measure("Measured once, then served from the cache", {}, style, 200.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            measure::measure("Measured once, then served from the cache", {}, style, 200.0f));
}
BENCHMARK(BM_MeasureCached);

// A 200-character line cut at its end to 300 px: a new text every time (every candidate is laid
// out), then the same text again (every candidate comes from the cache).
void BM_TruncateLineCold(benchmark::State& state) {
    text_system::TextSystem sys({}, text_system::default_families());
    std::string text = "0000 " + paragraph(40).substr(0, 195);
    unsigned n = 0;
    for (auto _ : state) {
        ++n;
        for (int i = 0; i < 4; ++i)
            text[static_cast<std::size_t>(i)] = static_cast<char>('a' + (n >> (4 * i)) % 16);
        el_text::TextSpec line(text);
        benchmark::DoNotOptimize(quarn::runtime::text_layout::truncated(sys, line, 2.0f, 300.0f));
        // A frame's end (evicting the candidates of earlier texts) isn't part of eliding.
        state.PauseTiming();
        sys.end_commit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TruncateLineCold)->Unit(benchmark::kMicrosecond);

void BM_TruncateLineWarm(benchmark::State& state) {
    text_system::TextSystem sys({}, text_system::default_families());
    el_text::TextSpec line(paragraph(40).substr(0, 200));
    quarn::runtime::text_layout::truncated(sys, line, 2.0f, 300.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::text_layout::truncated(sys, line, 2.0f, 300.0f));
}
BENCHMARK(BM_TruncateLineWarm)->Unit(benchmark::kMicrosecond);

// A paragraph of 40 lines, and offsets and points spread over it.
struct FortyLines {
    text_system::TextSystem sys{{}, text_system::default_families()};
    std::string text = paragraph(400);
    el_text::TextStyle style;
    text_system::LayoutRc layout;
    FortyLines() {
        text_system::BuildInput in;
        in.text = text;
        in.style = &style;
        in.scale = 2.0f;
        in.max_width = 720.0f;
        layout = sys.build_layout(in);
    }
};

void BM_CursorGeometry(benchmark::State& state) {
    FortyLines p;
    state.counters["lines"] = static_cast<double>(p.layout->lines().size());
    std::uint64_t offset = 0;
    for (auto _ : state) {
        offset = (offset + 97) % p.text.size();
        benchmark::DoNotOptimize(
            cursor::cursor_geometry({offset, cursor::Affinity::Downstream}, *p.layout, 2.0f));
    }
}
BENCHMARK(BM_CursorGeometry);

void BM_CursorFromPoint(benchmark::State& state) {
    FortyLines p;
    const double w = p.layout->width(), h = p.layout->height();
    double x = 0, y = 0;
    for (auto _ : state) {
        x = std::fmod(x + 37.3, w);
        y = std::fmod(y + 23.9, h);
        benchmark::DoNotOptimize(cursor::cursor_from_point(*p.layout, x, y));
    }
}
BENCHMARK(BM_CursorFromPoint);

void BM_RangeBoxesWholeParagraph(benchmark::State& state) {
    FortyLines p;
    for (auto _ : state)
        benchmark::DoNotOptimize(cursor::range_boxes(*p.layout, 0, p.text.size(), true));
}
BENCHMARK(BM_RangeBoxesWholeParagraph)->Unit(benchmark::kMicrosecond);

} // namespace

// Glyphs: rasterising printable ASCII at 13 px with nothing cached (per glyph), and placing
// a small coverage mask in the atlas.
#include <hb.h>

#include "quarn/quarn/text/atlas.hpp"
#include "quarn/quarn/text/font_collection.hpp"
#include "quarn/quarn/text/glyph_cache.hpp"

namespace {

void BM_RasterizeAsciiCold13(benchmark::State& state) {
    font_collection::FontCollection fonts;
    fonts.register_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const font_collection::Face* face = nullptr;
    for (auto id : fonts.family_ids())
        if (auto c = fonts.match(id, 400, false))
            face = c->face;
    if (!face) {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    std::vector<std::uint32_t> glyphs;
    for (char32_t c = 0x21; c < 0x7f; ++c) {
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(face->font, c, &g);
        glyphs.push_back(g);
    }
    glyph_cache::GlyphCache cache;
    glyph_cache::RunFont run;
    run.face = face;
    run.size = 13.0f;
    std::vector<glyph_cache::GlyphQuad> out;
    out.reserve(glyphs.size());
    for (auto _ : state) {
        // Forgetting every place makes each glyph rasterise again.
        cache.atlas().glyphs.clear();
        cache.begin_frame(0);
        out.clear();
        float x = 0.0f;
        for (std::uint32_t g : glyphs) {
            cache.emit(run, g, x, 20.0f, 0, 1.0f, out);
            x += 7.3f;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs.size()));
}
BENCHMARK(BM_RasterizeAsciiCold13)->Unit(benchmark::kMicrosecond);

void BM_AtlasInsert(benchmark::State& state) {
    atlas::Atlas a;
    const std::vector<std::uint8_t> mask(9 * 13, 200);
    std::uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.insert(mask, 9, 13, 0, 10));
        // A frame boundary now and then, so that full pages are reused as in use.
        if (++n % 4096 == 0)
            a.begin_frame(0);
    }
}
BENCHMARK(BM_AtlasInsert);

// Emitting a paragraph of 1,000 glyphs, every glyph already in the atlas: through the glyph run
// cache (a redraw of an unchanged text) and without it (every cluster walked and looked up).
struct ThousandGlyphs {
    text_system::TextSystem sys{{}, text_system::default_families()};
    el_text::TextStyle style;
    text_system::LayoutRc layout;
    std::vector<glyph_cache::GlyphQuad> out;
    ThousandGlyphs() {
        // 1,000 letters in words of "review the card", the last word cut to fit.
        std::string text;
        int letters = 0;
        const std::string_view words = "review the card ";
        for (std::size_t i = 0; letters < 1000; ++i) {
            const char c = words[i % words.size()];
            text += c;
            letters += c != ' ';
        }
        text_system::BuildInput in;
        in.text = text;
        in.style = &style;
        in.max_width = 600.0f;
        layout = sys.build_layout(in);
        emit::glyphs_for_layout(sys, *layout, {10.0f, 10.0f}, false, out); // places every glyph
    }
};

void BM_EmitParagraphCached(benchmark::State& state) {
    ThousandGlyphs p;
    for (auto _ : state) {
        p.out.clear();
        emit::glyphs_in_band_cached(p.sys, p.layout, {10.0f, 10.0f}, false, p.out, 1.0f, -emit::NO_BAND,
                                    emit::NO_BAND);
        benchmark::DoNotOptimize(p.out.data());
    }
    state.counters["glyphs"] = static_cast<double>(p.out.size());
}
BENCHMARK(BM_EmitParagraphCached)->Unit(benchmark::kMicrosecond);

void BM_EmitParagraphUncached(benchmark::State& state) {
    ThousandGlyphs p;
    for (auto _ : state) {
        p.out.clear();
        emit::glyphs_in_band(p.sys, *p.layout, {10.0f, 10.0f}, false, p.out, 1.0f, -emit::NO_BAND,
                             emit::NO_BAND);
        benchmark::DoNotOptimize(p.out.data());
    }
    state.counters["glyphs"] = static_cast<double>(p.out.size());
}
BENCHMARK(BM_EmitParagraphUncached)->Unit(benchmark::kMicrosecond);

} // namespace
