// quarn-element-probe VIEW: builds one of the views below and prints its element tree as
// JSON (shared records once, by id). Each view's output is kept as a reviewed golden file.

#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "json_dump.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace {

using namespace quarn::el;
using quarn::color::hex;

struct App {
    int opened = 0;
};

const quarn::text::icon::Icon CLOCK{"clock", "<circle cx='12' cy='12' r='9'/>", 24, 24};

Color c(std::string_view h) { return *hex(h); }

TextStyle font(float size, float weight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    return s;
}

// Two deck tiles made from one prototype: they share its visual and handler records until a
// builder changes one of them.
El card_tiles() {
    const El prototype = col()
                             .padding(14)
                             .gap(6)
                             .fill(c("#ffffff"))
                             .radius(12)
                             .shadow(c("#12161f29"), 2, 8)
                             .hover_color(c("#14161b12"))
                             .cursor(quarn::cursor::Cursor::of(1))
                             .on_click<App>([](App& a, quarn::el_tx::Tx&) { ++a.opened; });
    const auto tile = [&](std::string_view key, std::string_view title, std::string_view body,
                          std::string_view due) {
        return prototype.clone()
            .key(key)
            .label(title)
            .child(text(title).font(font(15, 600)).truncate())
            .child(text(body).color(c("#606369")).max_lines(2))
            .child(row()
                       .gap(4)
                       .align_items(quarn::layout::AlignItems::Center)
                       .child(icon(CLOCK, 12).color(c("#606369")))
                       .child(text(due).font(font(12, 500))));
    };
    return row()
        .gap(12)
        .child(tile("deck-spanish", "Spanish verbs",
                    "Irregular preterite forms, with the stem changes that trip everyone up", "12 due"))
        .child(tile("deck-anatomy", "Anatomy", "Bones of the hand", "3 due").fill(c("#f0f1f4")));
}

// A password field: the input starts its copy of the editor with the line mode unset, so even
// an editor in the fixed-length mode shows one bullet per character, and the probe prints no
// secret.
El secure_input() {
    quarn::edit::TextEdit ed("correct horse");
    ed.secure = true;
    ed.line_mode = quarn::edit::model::LineMode::MultiLine;
    return text_input(ed, font(13, 400))
        .single_line()
        .placeholder("Password", c("#a2a5aa"))
        .focus_ring(c("#2563eb"), 2, 1)
        .width(240)
        .padding(8);
}

// A tag field whose editor holds a pill and a link, above a selectable note with a link and a
// range left out of copies.
El input_with_pills_and_links() {
    quarn::edit::TextEdit ed("tags: #spanish see https://example.org");
    ed.rich = true;
    ed.marks.edit().push_back({quarn::edit::model::MarkKind::Pill, "spanish", 6, 14});
    ed.marks.edit().push_back({quarn::edit::model::MarkKind::Link, "https://example.org", 19, 38});
    El field = text_input(ed, font(13, 400));
    field.input->pill_fill =
        std::make_shared<const PillFillFn>([](std::string_view label) -> std::optional<Color> {
            return label == "spanish" ? *hex("#fde68a") : Color{};
        });
    field.sync_input_pills();
    field.sync_input_rich();

    quarn::text::el_text::Link docs;
    docs.url = "https://example.org/help";
    docs.start = 9;
    docs.end = 13;
    El note = text("Card 12: help")
                  .link(docs)
                  .selectable(true)
                  .uncopied(0, 9)
                  .text_highlight(TextHighlight::make(9, 13, c("#fde68a80")));
    return col().gap(8).child(std::move(field)).child(std::move(note));
}

} // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        El (*build)();
    } views[] = {
        {"card_tiles", card_tiles},
        {"secure_input", secure_input},
        {"input_with_pills_and_links", input_with_pills_and_links},
    };
    for (const auto& v : views) {
        if (argc == 2 && std::strcmp(argv[1], v.name) == 0) {
            std::fputs(quarn::el::probe::to_json(v.build()).c_str(), stdout);
            return 0;
        }
    }
    std::fprintf(stderr, "usage: quarn-element-probe card_tiles|secure_input|input_with_pills_and_links\n");
    return 2;
}
