#include "quarn/quarn/text/tests/probe/cursor_modes.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/json/write.hpp"
#include "quarn/quarn/runtime/text_layout/caret.hpp"
#include "quarn/quarn/runtime/text_layout/extent.hpp"
#include "quarn/quarn/runtime/text_layout/truncate.hpp"
#include "quarn/quarn/text/cursor.hpp"

namespace quarn::text::probe {

namespace tl = runtime::text_layout;
using cursor::Affinity;

namespace {

std::string quoted(std::string_view s) {
    std::string out;
    base::json::append_string(out, s);
    return out;
}

bool starts_char(std::string_view s, std::size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

} // namespace

void print_elisions(text_system::TextSystem& sys) {
    struct Text {
        const char* name;
        const char* text;
    };
    const Text lines[] = {
        {"sentence", "Spaced repetition brings back each card just before you forget it."},
        {"short_words", "An ox is at my door so I go in"},
        {"path", "/home/kim/Documents/Decks/Languages/Spanish/verbs.md"},
    };
    const float widths[] = {20, 40, 60, 90, 130, 180, 250, 400};
    const struct {
        const char* name;
        el_text::Elision setting;
    } modes[] = {{"end", el_text::Elision::Start},
                 {"start", el_text::Elision::End},
                 {"middle", el_text::Elision::StartAndEnd}};
    const float unlimited = std::numeric_limits<float>::infinity();
    // Lays out the spec in `room` points and prints what is drawn: one JSON line.
    auto print = [&](const char* sample, const char* mode, float room, el_text::TextSpec& spec) {
        const tl::NodeText out = tl::lay_out_node_text(sys, spec, room, unlimited, 1.0f);
        base::SecretString drawn;
        if (out.elision)
            out.elision->drawn(spec.content.view(), drawn);
        else
            drawn.assign(spec.content.view());
        std::printf("{\"sample\":\"%s\",\"mode\":\"%s\",\"room\":%.0f,\"drawn\":%s,\"elision\":", sample,
                    mode, room, quoted(drawn.view()).c_str());
        if (out.elision)
            std::printf("[%u,%u]", out.elision->head_end, out.elision->tail_start);
        else
            std::printf("null");
        std::printf(",\"width\":%.2f", out.layout->width());
        if (spec.max_lines > 0)
            std::printf(",\"lines\":%zu", out.layout->lines().size());
        std::printf("}\n");
    };
    for (const Text& t : lines)
        for (const auto& m : modes)
            for (float w : widths) {
                el_text::TextSpec spec(t.text);
                spec.truncate = true;
                spec.elision = m.setting;
                print(t.name, m.name, w, spec);
            }
    const Text paragraphs[] = {
        {"paragraph", "Cards you answer well come back later and later; the ones you miss come back soon, "
                      "until they stick. Five lines or more at narrow widths."},
        {"five_lines", "one\ntwo\nthree\nfour\nfive"},
    };
    for (const Text& t : paragraphs)
        for (float w : widths) {
            el_text::TextSpec spec(t.text);
            spec.wrap = true;
            spec.max_lines = 2;
            print(t.name, "max_lines_2", w, spec);
        }
}

void print_cursors(text_system::TextSystem& sys) {
    el_text::TextStyle style;
    struct Fixture {
        const char* name;
        std::string text;
        std::optional<float> width;
        TextAlign align;
        std::vector<text_system::PillInput> pills;
    };
    const Fixture fixtures[] = {
        {"wrapped_latin",
         "The quick brown fox jumps over the lazy dog,\ntwice.",
         160.0f,
         TextAlign::Start,
         {}},
        {"centred", "Centred lines\nsit in the middle of the box", 200.0f, TextAlign::Centre, {}},
        {"pill_paragraph", "Ask @maria about the plan today", 150.0f, TextAlign::Start, {{false, 4, 10}}},
        {"hebrew_in_latin",
         "Say \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd to everyone",
         std::nullopt,
         TextAlign::Start,
         {}},
    };
    for (const Fixture& f : fixtures) {
        text_system::BuildInput in;
        in.text = f.text;
        in.style = &style;
        in.scale = 1.0f;
        in.max_width = f.width;
        in.align = f.align;
        in.pills = f.pills;
        const auto layout = sys.build_layout(in);
        const std::string_view text = f.text;
        std::printf("{\"fixture\":\"%s\",\"carets\":[", f.name);
        bool first = true;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (!starts_char(text, i))
                continue;
            const auto d = cursor::cursor_geometry({i, Affinity::Downstream}, *layout, 1.0f);
            const auto u = cursor::cursor_geometry({i, Affinity::Upstream}, *layout, 1.0f);
            std::printf("%s[%zu,%.2f,%.2f,%.2f,%.2f,%.2f]", first ? "" : ",", i, d.x0, d.y0, d.y1, u.x0,
                        u.y0);
            first = false;
        }
        std::printf("]}\n{\"fixture\":\"%s\",\"edges_and_moves\":[", f.name);
        first = true;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (!starts_char(text, i))
                continue;
            const auto up = cursor::vertical_move(*layout, i, false);
            const auto down = cursor::vertical_move(*layout, i, true);
            std::printf("%s[%zu,%llu,%llu,%lld,%lld]", first ? "" : ",", i,
                        static_cast<unsigned long long>(cursor::line_edge(*layout, i, false)),
                        static_cast<unsigned long long>(cursor::line_edge(*layout, i, true)),
                        up ? static_cast<long long>(*up) : -1LL, down ? static_cast<long long>(*down) : -1LL);
            first = false;
        }
        std::printf("]}\n{\"fixture\":\"%s\",\"hits\":[", f.name);
        first = true;
        for (double y = -4.0; y <= layout->height() + 4.0; y += 8.0)
            for (double x = -10.0; x <= layout->width() + 10.0; x += 7.0) {
                const auto c = cursor::cursor_from_point(*layout, x, y);
                std::printf("%s[%.0f,%.0f,%llu,%d]", first ? "" : ",", x, y,
                            static_cast<unsigned long long>(c.offset), static_cast<int>(c.affinity));
                first = false;
            }
        std::printf("]}\n{\"fixture\":\"%s\",\"all_boxes\":[", f.name);
        first = true;
        for (const auto& b : cursor::range_boxes(*layout, 0, text.size(), true)) {
            std::printf("%s[%zu,%.2f,%.2f,%.2f,%.2f]", first ? "" : ",", b.line, b.x0, b.y0, b.x1, b.y1);
            first = false;
        }
        std::printf("]}\n");
    }

    // A single-line field 120 px wide at scale 2: typing past its right edge, then Home.
    const float scale = 2.0f, visible = 120.0f;
    tl::ScrollMemory memory;
    edit::TextEdit field;
    field.line_mode = edit::model::LineMode::SingleLine;
    auto step = [&](const char* what) {
        const std::string shown(field.text());
        text_system::BuildInput in;
        in.text = shown;
        in.style = &style;
        in.scale = scale;
        const auto layout = sys.build_layout(in);
        const float scroll = tl::single_line_scroll(memory, "field", field, shown, *layout, scale, visible);
        const auto caret = cursor::cursor_geometry(
            {tl::caret_index(field, shown.size()), Affinity::Downstream}, *layout, 1.5f * scale);
        std::printf("{\"scroll\":\"%s\",\"text\":%s,\"caret_x\":%.2f,\"offset\":%.2f,\"caret_in_view\":[%.2f,"
                    "%.2f]}\n",
                    what, quoted(shown).c_str(), caret.x0, scroll, caret.x0 - scroll,
                    caret.x0 - scroll + std::round(1.5f * scale));
    };
    step("empty");
    for (char c : std::string("Typing past the right edge")) {
        field.insert(std::string_view(&c, 1));
        step("type");
    }
    field.set_caret(0);
    step("home");

    // Where a single line sits in a node box for each alignment.
    const tl::NodeBox box{10, 20, 200, 40, 8, 4, 8, 4};
    for (const TextAlign align : {TextAlign::Start, TextAlign::Centre, TextAlign::End}) {
        el_text::TextSpec spec("Aligned text");
        spec.align = align;
        const auto layout = sys.layout_for_spec(spec, std::nullopt, text::TextAlign::Start, scale);
        const tl::TextExtent e = tl::text_extent(box, spec, *layout, scale);
        std::printf(
            "{\"extent\":%u,\"x\":%.2f,\"y\":%.2f,\"width\":%.2f,\"height\":%.2f,\"content\":[%.2f,%.2f]}\n",
            static_cast<unsigned>(align), e.x, e.y, e.width, e.height, e.content_x, e.content_y);
    }
}

} // namespace quarn::text::probe
