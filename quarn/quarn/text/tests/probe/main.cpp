// Prints what the text system makes of fixed samples, as JSON: `layout` gives lines, runs,
// clusters and inline boxes per sample; `families` gives stacks and fallbacks per sample;
// `png FILE` draws the wrapped sample's lines, runs and boxes as rectangles; `elision` and
// `cursor` (cursor_modes.cpp) print elided texts and cursor geometry.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/testing/png_image.hpp"
#include "quarn/quarn/text/tests/probe/cursor_modes.hpp"
#include "quarn/quarn/text/text_system.hpp"

using namespace quarn::text;
using text_system::BuildInput;
using text_system::TextSystem;

namespace {

// One fixed input; main copies its fields into a BuildInput. The samples are filled in by
// position, so a new field belongs where the existing initialisers still line up, best at the end
// with a default as scale has.
struct Sample {
    const char* name;
    std::string text;
    el_text::TextStyle style;
    // Goes to max_width as it stands, not multiplied by scale. Empty means that no width limit is
    // given.
    std::optional<float> width;
    std::vector<el_text::TextSpan> spans;
    std::vector<el_text::Block> hints;
    std::vector<text_system::PillInput> pills;
    float scale = 2.0f;
};

// Each sample aims at one trait of layout: wrapping, mixed direction, fallback fonts, tabs, inline
// boxes or block kinds. Offsets count bytes with the end excluded: the pill's 4 to 10 cover
// "@maria".
std::vector<Sample> samples() {
    el_text::TextStyle sans;
    el_text::TextStyle mono;
    mono.font = el_text::TextStyle::Font::Mono;
    // Bytes 4 to 9 of the last sample are " one ", so the mono span begins and ends inside its
    // first paragraph. That sample also has three hints, one for each of its newline-separated
    // paragraphs.
    el_text::TextSpan code;
    code.start = 4;
    code.end = 9;
    code.mono = 1;
    return {
        {"wrapped_latin",
         "The quick brown fox jumps over the lazy dog, twice over.",
         sans,
         160.0f,
         {},
         {},
         {}},
        {"rtl_in_latin",
         "Say \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd to everyone",
         sans,
         std::nullopt,
         {},
         {},
         {}},
        {"cjk",
         "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3068\u4e2d\u6587",
         sans,
         120.0f,
         {},
         {},
         {}},
        {"emoji", "Hi \u2764\ufe0f \U0001F600 ok", sans, std::nullopt, {}, {}, {}},
        {"mono_tabs", "a\tb\nabcd\te", mono, std::nullopt, {}, {}, {}},
        {"pills", "Ask @maria about the plan today", sans, 150.0f, {}, {}, {{true, 4, 10}}},
        {"rich_indents",
         "Item one is long enough to wrap\nquoted\ncode",
         sans,
         260.0f,
         {code},
         {{text_system::BlockKind::Numbered, 0},
          {text_system::BlockKind::Quote, 0},
          {text_system::BlockKind::Code, 0}},
         {}},
    };
}

// Prints one JSON object on one line. Separators are written before each element except the first,
// so empty lists and lists of one need no special case.
void print_layout(const Sample& s, const text_system::Layout& l) {
    std::printf("{\"sample\":\"%s\",\"width\":%.2f,\"height\":%.2f,\"rtl\":%s,\"lines\":[", s.name, l.width(),
                l.height(), l.rtl() ? "true" : "false");
    for (std::size_t i = 0; i < l.lines().size(); ++i) {
        const auto& line = l.lines()[i];
        std::printf("%s{\"bytes\":[%u,%u],\"x\":%.2f,\"width\":%.2f,\"top\":%.2f,\"height\":%.2f,"
                    "\"baseline\":%.2f,\"items\":[",
                    i ? "," : "", line.start, line.end, line.x, line.width, line.top, line.height,
                    line.baseline);
        for (std::size_t j = 0; j < line.items.size(); ++j) {
            const auto& it = line.items[j];
            // The flag decides which array the index belongs to, boxes() or runs(), so it has to
            // be tested before either lookup.
            if (it.is_box) {
                const auto& b = l.boxes()[it.index];
                // The mark is cleared from the id, so the output shows the plain number without
                // the bits that tag a pill.
                std::printf("%s{\"box\":%llu,\"x\":%.2f,\"width\":%.2f}", j ? "," : "",
                            static_cast<unsigned long long>(b.id & ~text_system::PILL_MARK), it.x, it.width);
                continue;
            }
            const auto& r = l.runs()[it.index];
            std::printf("%s{\"run\":%u,\"font\":\"%s\",\"size\":%.2f,\"level\":%u,\"x\":%.2f,\"width\":%.2f,"
                        "\"clusters\":[",
                        j ? "," : "", it.index, r.face->family.c_str(), r.size, r.level, it.x, it.width);
            // Clusters are printed by index, from cluster_start up to but without cluster_end,
            // each as start byte, end byte and advance. This order can differ from the visual
            // order that write_png follows.
            for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c)
                std::printf("%s[%u,%u,%.2f]", c > it.cluster_start ? "," : "", r.start_of(r.clusters[c]),
                            r.end_of(r.clusters[c]), r.clusters[c].advance);
            std::printf("]}");
        }
        std::printf("]}");
    }
    std::printf("]}\n");
}

// {"A", "B"} becomes ["A","B"], and an empty vector becomes [].
std::string json_list(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i)
        out += (i ? ",\"" : "\"") + v[i] + "\"";
    return out + "]";
}

// Paints all layouts below each other on one white canvas of fixed size. Later fills replace
// earlier pixels without blending, so the order matters: the line's band first, then its clusters
// and boxes, then the baseline on top.
void write_png(const char* path,
               const std::vector<std::pair<const Sample*, text_system::LayoutRc>>& layouts) {
    const int w = 360, h = 780;
    std::vector<unsigned char> px(static_cast<std::size_t>(w * h * 3), 255);
    // Widens a rectangle to whole pixels and clips it to the canvas, so callers may pass fractions
    // or go past the edge. From 4.5 to 9.2 it paints columns 4 to 9.
    auto fill = [&](float x0, float y0, float x1, float y1, unsigned char r, unsigned char g,
                    unsigned char b) {
        for (int y = std::max(0, int(y0)); y < std::min(h, int(std::ceil(y1))); ++y)
            for (int x = std::max(0, int(x0)); x < std::min(w, int(std::ceil(x1))); ++x) {
                unsigned char* p = &px[static_cast<std::size_t>((y * w + x) * 3)];
                p[0] = r, p[1] = g, p[2] = b;
            }
    };
    float top = 4.0f;
    for (const auto& [s, l] : layouts) {
        for (const auto& line : l->lines()) {
            fill(4, top + line.top, 4 + l->width(), top + line.top + line.height, 235, 235, 245);
            for (const auto& it : line.items) {
                if (it.is_box) {
                    fill(4 + it.x, top + line.top + 2, 4 + it.x + it.width, top + line.baseline, 230, 120,
                         40);
                    continue;
                }
                const auto& r = l->runs()[it.index];
                float x = 4 + it.x;
                auto cl = [&](std::uint32_t c) {
                    const auto& k = r.clusters[c];
                    // Spaces leave the band visible but still move x below. The half pixel taken
                    // off each side keeps neighbours from overlapping after widening: an edge at
                    // 18.3 ends one cluster after column 17 and starts the next at 18, where
                    // without it both would paint column 18.
                    if (!k.space)
                        fill(x + 0.5f, top + line.baseline - r.ascent * 0.7f, x + k.advance - 0.5f,
                             top + line.baseline, r.rtl() ? 200 : 40, 80, r.rtl() ? 60 : 200);
                    x += k.advance;
                };
                // x only ever grows, so the clusters must come in visual order; by index, a
                // right-to-left run could be drawn mirrored.
                paragraph::for_each_visual_cluster(r, it, cl);
            }
            fill(4, top + line.baseline, 4 + l->width(), top + line.baseline + 1, 120, 120, 120);
        }
        // Leaves 8 rows between samples; what falls below the canvas is clipped by fill.
        top += l->height() + 8.0f;
    }
    (void)quarn::testing::write_png(path,
                                    {std::uint32_t{w}, std::uint32_t{h}, quarn::testing::Channels::Rgb, px});
}

} // namespace

// Every sample is laid out before the mode is looked at, so `elision` and `cursor` also run on a
// text system that has already shaped them all.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "layout";
    const auto dir = quarn::testing::fonts::use_standard_fonts();
    TextSystem sys({}, {"Inter, sans-serif", "DejaVu Sans Mono"});
    // The layouts list keeps pointers into this vector, so it must outlive them and must not grow;
    // const guards the second.
    const auto all = samples();
    std::vector<std::pair<const Sample*, text_system::LayoutRc>> layouts;
    for (const Sample& s : all) {
        BuildInput in;
        in.text = s.text;
        in.spans = s.spans;
        in.hints = s.hints;
        in.pills = s.pills;
        in.style = &s.style;
        in.scale = s.scale;
        in.max_width = s.width;
        layouts.push_back({&s, sys.build_layout(in)});
    }
    if (mode == "layout") {
        for (const auto& [s, l] : layouts)
            print_layout(*s, *l);
    } else if (mode == "families") {
        // Asked after the layouts are built, so the script set and fallbacks can reflect what the
        // samples needed.
        std::printf("{\"system\":%s,\"emoji\":\"%s\",\"sans\":%s,\"mono\":%s,\"math\":%s,\"scripts\":%llu}\n",
                    json_list(sys.system_families()).c_str(), sys.emoji_family().value_or("").c_str(),
                    json_list(sys.stack_names(el_text::TextStyle::Font::Sans)).c_str(),
                    json_list(sys.mono_stack_names()).c_str(),
                    json_list(sys.math_families().value_or(std::vector<std::string>{})).c_str(),
                    static_cast<unsigned long long>(sys.loaded_scripts()));
        for (const auto& [s, l] : layouts) {
            std::vector<std::string> fonts;
            // Only neighbouring repeats are dropped: runs in fonts A, A, B, A give A, B, A, which
            // shows where the text switches font.
            for (const auto& r : l->runs())
                if (fonts.empty() || fonts.back() != r.face->family)
                    fonts.push_back(r.face->family);
            std::printf("{\"sample\":\"%s\",\"fonts\":%s}\n", s->name, json_list(fonts).c_str());
        }
    } else if (mode == "elision") {
        probe::print_elisions(sys);
    } else if (mode == "cursor") {
        probe::print_cursors(sys);
    } else if (mode == "png" && argc > 2) {
        write_png(argv[2], layouts);
    }
    // Reached by every mode, since no branch returns early; an early return would leave the font
    // directory behind.
    std::filesystem::remove_all(dir);
    return 0;
}
