// The Column view: a narrow list of compact rows beside the detail of one card, every side in
// full with its review facts, tags and two actions.

#include <algorithm>
#include <cctype>

#include "app/keys/table.hpp"
#include "app/ui/time.hpp"
#include "app/view/cards/cards.hpp"
#include "app/view/cards/icons.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/markdown/markdown.hpp"

namespace kestrin_desktop::view::cards {

using quarn::el::col;
using quarn::el::Dimension;
using quarn::el::row;
using quarn::layout::AlignItems;
using quarn::layout::Overflow;
using quarn::text::color::Color;
using quarn_kit::actions::IconButton;

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string counted(std::uint32_t n, const char* word) {
    return n == 1 ? std::string("1 ") + word : std::to_string(n) + " " + word + "s";
}

// A row whose children wrap onto further lines.
El wrapping(El e) {
    e.style.flex_wrap = quarn::layout::FlexWrap::Wrap;
    return e;
}

El at_top(El e) {
    e.style.align_self = AlignItems::FlexStart;
    return e;
}

const CardView* detailed(const App& app) {
    for (const auto& c : app.cards)
        if (app.selected == c.card.id)
            return &c;
    return app.cards.empty() ? nullptr : &app.cards.front();
}

El side_markdown(std::string_view text, const Kit& kit, std::size_t i) {
    quarn_kit::markdown::Markdown md;
    md.source = std::string(text);
    quarn::text::Font body = kit.label;
    body.size = 22;
    body.weight = 400;
    body.line_height = 30;
    body.letter_spacing = 0;
    return std::move(md).render(card_markdown_style(kit, body)).key("side-" + std::to_string(i));
}

El meta(const CardView& card, const Kit& kit, std::int64_t now) {
    quarn::text::Font f = kit.label;
    f.size = 12;
    f.weight = 600;
    f.line_height = 16;
    f.letter_spacing = 0.6f;
    const Color soft = kit.alpha(kit.palette.text_base, 0.6f);
    const bool scheduled = card.schedule.state != kestrin_srs::State::New;
    El line = wrapping(row().key("meta-line").width(Dimension::percent(1)).align_items(AlignItems::Center));
    const auto& s = card.schedule;
    if (scheduled && (s.reps > 0 || s.lapses > 0)) {
        std::string history;
        if (s.reps > 0)
            history = "\u2713 " + counted(s.reps, "review");
        if (s.lapses > 0)
            history += (history.empty() ? "" : " \u00b7 ") + counted(s.lapses, "lapse");
        line = std::move(line).child(
            quarn::el::text(upper(history + " \u00b7 ")).key("history").font(f).color(soft));
    }
    const bool due = scheduled && now >= s.due;
    const std::string when = !scheduled ? "new, not reviewed yet"
                             : due      ? "due now"
                                        : "due " + ui::time::in_text(s.due, now);
    line = std::move(line).child(
        quarn::el::text(upper(when)).key("due").font(f).color(due ? kit.palette.text_accent : soft));
    El m =
        col().key("meta").width(Dimension::percent(1)).padding(24, 24, 24, 0).gap(10).child(std::move(line));
    if (!card.card.tags.empty()) {
        El tags = wrapping(row().key("tags").width(Dimension::percent(1)).gap(6));
        for (const auto& t : card.card.tags)
            tags = std::move(tags).child(tag_chip(kit, t));
        m = std::move(m).child(std::move(tags));
    }
    return m;
}

El detail_card(const App& app, const CardView& card, const Kit& kit) {
    const std::string id = card.card.id;
    // At the top of the front row, so that the actions keep to the top-right corner however
    // tall the front is; the front's text still stretches to the row's height.
    El actions = at_top(row()
                            .key("actions")
                            .gap(2)
                            .align_items(AlignItems::Center)
                            .margin(0, -10, -6, 0)
                            .child(IconButton(icons::CLOCK)
                                       .label("Card history")
                                       .help("Card history")
                                       .shortcut(keys::shortcut_chord(keys::HISTORY))
                                       .map_element([id](El e) {
                                           return std::move(e).key("history").on_click<App>(
                                               [id](App& a, quarn::el_tx::Tx&) { a.open_history(id); });
                                       })
                                       .build(kit))
                            .child(IconButton(icons::PENCIL)
                                       .label("Edit card")
                                       .help("Edit card")
                                       .shortcut("Return")
                                       .map_element([id](El e) {
                                           return std::move(e).key("edit").on_click<App>(
                                               [id](App& a, quarn::el_tx::Tx&) { a.open_editor(id); });
                                       })
                                       .build(kit)));
    El sides = col().key("sides").width(Dimension::percent(1));
    for (std::size_t i = 0; i < card.sides.size(); ++i) {
        if (i == 0) {
            sides = std::move(sides).child(row()
                                               .key("front")
                                               .width(Dimension::percent(1))
                                               .padding(24, 24, 0, 0)
                                               .gap(12)
                                               .child(col()
                                                          .key("front-text")
                                                          .flex(1, 1, Dimension::points(0))
                                                          .min_width(Dimension::points(0))
                                                          .child(side_markdown(card.sides[0], kit, 0)))
                                               .child(std::move(actions)));
            continue;
        }
        sides = std::move(sides)
                    .child(dashed_rule(kit, "rule-" + std::to_string(i)).margin(0, 0, 20, 20))
                    .child(col()
                               .key("side-box-" + std::to_string(i))
                               .width(Dimension::percent(1))
                               .padding(24, 24, 0, 0)
                               .child(side_markdown(card.sides[i], kit, i)));
    }
    El c = col()
               .key("detail-" + id)
               .width(Dimension::percent(1))
               .padding(0, 0, 26, 26)
               .child(std::move(sides))
               .child(meta(card, kit, now_ms(app)));
    c = card_surface(std::move(c), kit, false, 18);
    if (app.detail_open)
        c = std::move(c).outline(app.main_hovered ? kit.palette.text_accent : kit.palette.border_strong, 2,
                                 1);
    return c;
}

} // namespace

El column_view(const App& app, const Kit& kit, El search, std::optional<El> notice) {
    const float w = std::clamp(app.grid_width / 3.0f, 232.0f, 340.0f);
    El left = col()
                  .key("column-left")
                  .width(w)
                  .height(Dimension::percent(1))
                  .min_height(Dimension::points(0))
                  .gap(6)
                  .child(col()
                             .key("column-search")
                             .width(Dimension::percent(1))
                             .padding(4, 4, 0, 0)
                             .child(std::move(search)));
    if (notice) {
        left = std::move(left).child(std::move(*notice));
    } else {
        auto key = [&app](std::size_t r) {
            return r == 0 ? std::string("column-new") : "column-" + app.cards[r - 1].card.id;
        };
        auto build = [&app, kit, key](std::size_t r) {
            El content = r == 0 ? new_card_cell(kit, "new-card-compact", 44)
                                : compact_row_memo(app, app.cards[r - 1], kit);
            return col()
                .key(key(r))
                .width(Dimension::percent(1))
                .padding(0, 0, 0, 10)
                .child(std::move(content));
        };
        left = std::move(left).child(scroll_area(
            "column-scroll", col()
                                 .key("column-list")
                                 .width(Dimension::percent(1))
                                 .padding(4, 4, 4, 0)
                                 .growth({})
                                 .virtual_rows({app.cards.size() + 1, key, build, std::nullopt}, 84)));
    }
    const CardView* card = notice ? nullptr : detailed(app);
    El right = card ? col()
                          .key("detail")
                          .flex(1, 1, Dimension::points(0))
                          .min_width(Dimension::points(0))
                          .height(Dimension::percent(1))
                          .overflow(Overflow::Clip, Overflow::Scroll)
                          .scroll_y(false)
                          .scroll_edge(16)
                          .child(col()
                                     .key("detail-pad")
                                     .width(Dimension::percent(1))
                                     .padding(4, 4, 4, 24)
                                     .child(detail_card(app, *card, kit)))
                    : col()
                          .key("detail-none")
                          .flex(1, 1, Dimension::points(0))
                          .min_width(Dimension::points(0))
                          .height(Dimension::percent(1));
    return row()
        .key("columns")
        .width(Dimension::percent(1))
        .flex(1, 1, Dimension::points(0))
        .min_height(Dimension::points(0))
        .gap(20)
        .child(std::move(left))
        .child(std::move(right));
}

} // namespace kestrin_desktop::view::cards
