/*
 * Builds the screen that shows one card's past: the card itself, when it is due next, and its
 * reviews. `history_screen` puts these panels in a scrolling column and returns it together with a
 * toolbar. All of it is drawn from the `CardHistory` passed in, and the one thing here that
 * changes state is the Back button, which clears the history from the App. The text helpers at the
 * end hold the rounding and the edge cases, so the panels can pass raw numbers.
 */
#include "app/view/history.hpp"

#include <algorithm>
#include <cctype>

#include "app/keys/table.hpp"
#include "app/ui/time.hpp"
#include "app/view/builders.hpp"
#include "app/view/icons.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/quarn/el/names.hpp"

namespace kestrin_desktop::view::history {

using kestrin_core::model::CardHistory;
using kestrin_core::model::CardView;
using kestrin_core::model::ReviewView;
using namespace quarn::el::names;
using state::App;

namespace {

// "tnum" is the OpenType feature for figures of equal width, which keeps digits aligned from one
// line to the next.
quarn::text::Font font(float size, float weight, float line_height, float tracking, bool tabular) {
    quarn::text::Font f;
    f.size = size;
    f.weight = weight;
    f.line_height = line_height;
    f.letter_spacing = tracking;
    if (tabular)
        f.features = "tnum";
    return f;
}

// Works byte by byte, which suits the fixed English labels it is used for here. The cast to
// unsigned char is needed because `std::toupper` is undefined for negative values, and a plain
// char may be negative.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

El wrapping(El e) {
    e.style.flex_wrap = quarn::layout::FlexWrap::Wrap;
    return e;
}

quarn::text::Font caption16(const Kit& kit) {
    quarn::text::Font f = kit.caption;
    f.line_height = 16;
    return f;
}

El card_panel(const App& app, const CardView& card, const Kit& kit) {
    // Derived once from the kit and shared by the rendering of all sides.
    const auto md = quarn_kit::markdown::style::MarkdownStyle::from_kit(kit);
    El face = col().key("face").width(Dimension::percent(1)).padding(0, 0, 18, 16);
    // Sides are keyed by index, unlike in the editor: the card is just being read here, so no side
    // moves while the screen is up. The rule goes above each side but the first.
    for (std::size_t i = 0; i < card.sides.size(); ++i) {
        const std::string n = std::to_string(i);
        if (i >= 1)
            face = std::move(face).child(dashed_rule(kit, "rule-" + n).margin(0, 0, 20, 20));
        quarn_kit::markdown::Markdown m;
        m.source = card.sides[i];
        face = std::move(face).child(
            col()
                .key("side-" + n)
                .width(Dimension::percent(1))
                .padding(24, 24, 0, 0)
                .child(col().key("face-" + n).width(Dimension::percent(1)).child(std::move(m).render(md))));
    }
    El foot = wrapping(row()
                           .key("foot")
                           .width(Dimension::percent(1))
                           .padding(24, 24, 0, 14)
                           .gap(8)
                           .align_items(AlignItems::Center)
                           .child(review::deck_label(app, card.card.deck_id, kit)));
    // The spacer is added together with the tags and pushes them to the right end. Without tags
    // the deck label stands alone, and no empty row is left behind.
    if (!card.card.tags.empty()) {
        El tags = wrapping(row().key("tags").gap(6));
        for (const auto& t : card.card.tags)
            tags = std::move(tags).child(tag_chip(kit, t));
        foot = std::move(foot)
                   .child(quarn::el::el().key("spacer").flex(1, 1, Dimension::points(0)))
                   .child(std::move(tags));
    }
    return card_surface(col().key("card").width(Dimension::percent(1)), kit, false, 18)
        .child(std::move(face))
        .child(std::move(foot));
}

// `now` comes from the caller, so the due test and the relative text are measured against the same
// moment.
El next_panel(const CardView& card, std::int64_t now, const Kit& kit) {
    using kestrin_srs::State;
    const auto& s = card.schedule;
    const bool fresh = s.state == State::New;
    quarn::text::Font when_font = kit.large;
    when_font.weight = 500;
    // A new card reads "Due now" whatever its `due` holds. For the others the limit is inclusive:
    // a card due exactly at `now` is already due, so `in_text` gets times ahead of `now` and no
    // others.
    El when = fresh || s.due <= now
                  ? quarn::el::text("Due now").key("when").font(when_font).color(kit.palette.border_focus)
                  : quarn::el::text("Due " + ui::time::in_text(s.due, now))
                        .key("when")
                        .font(when_font)
                        .color(kit.palette.text_base);
    // Shows the exact time beside the relative one. For a new card that time would mean little, so
    // words take its place.
    El due = wrapping(
        row()
            .key("due")
            .width(Dimension::percent(1))
            .gap(8)
            .align_items(AlignItems::Center)
            .child(std::move(when))
            .child(quarn::el::text(fresh ? std::string("New, never reviewed") : ui::time::absolute(s.due))
                       .key("absolute")
                       .font(kit.label)
                       .color(kit.palette.text_faint)));
    static constexpr const char* STATES[] = {"New", "Learning", "Review", "Relearning"};
    // The state's number is the index into STATES, so the order of the names must follow the
    // values of `State`. The clamp keeps the read inside the array: 2 gives "Review", and anything
    // above 3 falls back to "Relearning".
    const std::string state = STATES[std::min<std::size_t>(s.state.value, 3)];
    // Wraps on a narrow window. The interval is the span from the last review to the due time, and
    // retention is worked out from the two counts shown before it.
    El facts = wrapping(row()
                            .key("facts")
                            .width(Dimension::percent(1))
                            .padding(0, 0, 12, 0)
                            .gap(28)
                            .child(fact(kit, "State", state))
                            .child(fact(kit, "Interval", ui::time::interval_text(s.last_review, s.due)))
                            .child(fact(kit, "Reps", std::to_string(s.reps)))
                            .child(fact(kit, "Lapses", std::to_string(s.lapses)))
                            .child(fact(kit, "Retention", retention_text(s.reps, s.lapses))));
    return card_surface(col().key("next").padding(18).gap(6), kit, false, 16)
        .child(heading(kit, "Next review", std::nullopt))
        .child(std::move(due))
        .child(std::move(facts));
}

El review_row(const ReviewView& r, const Kit& kit) {
    // Color, icon and word all follow `remembered`, so they cannot disagree, and the answer can be
    // read without telling the colors apart.
    const auto tone = r.remembered ? kit.palette.success.fg : kit.palette.danger.fg;
    quarn::text::Font label = kit.label;
    label.weight = 530;
    // Takes the free width, which leaves the time column at its own width on the right.
    El main = col()
                  .key("main")
                  .flex(1, 1, Dimension::points(0))
                  .gap(3)
                  .child(row()
                             .key("answer")
                             .gap(6)
                             .align_items(AlignItems::Center)
                             .child(quarn::el::icon(r.remembered ? icons::CHECK : icons::CROSS, 13)
                                        .key("icon")
                                        .color(tone))
                             .child(quarn::el::text(r.remembered ? "Remembered" : "Forgot")
                                        .key("label")
                                        .font(label)
                                        .color(tone)))
                  .child(quarn::el::text(ui::time::next_text(r.interval_days))
                             .key("scheduled")
                             .font(caption16(kit))
                             .color(kit.palette.text_muted));
    El when = col().key("when").gap(3).child(quarn::el::text(ui::time::absolute(r.review.reviewed_at))
                                                 .key("at")
                                                 .font(caption16(kit))
                                                 .color(kit.palette.text_faint));
    // The duration is optional, and a review without one gets no clock line at all. A recorded
    // zero still counts as present and reads "1 s".
    if (r.review.duration_ms)
        when = std::move(when).child(row()
                                         .key("took")
                                         .gap(4)
                                         .align_items(AlignItems::Center)
                                         .child(quarn::el::icon(icons::CLOCK, 11)
                                                    .key("clock")
                                                    .color(kit.alpha(kit.palette.text_base, 0.18f)))
                                         .child(quarn::el::text(duration_text(*r.review.duration_ms))
                                                    .key("time")
                                                    .font(caption16(kit))
                                                    .color(kit.palette.text_faint)));
    // Keyed by the review's id, so a row keeps its key when the list above it grows.
    return row()
        .key("review-" + r.review.id)
        .width(Dimension::percent(1))
        .padding(18, 18, 11, 11)
        .gap(12)
        .child(std::move(main))
        .child(std::move(when));
}

El history_list(const CardHistory& h, const Kit& kit) {
    El list = col().key("history-list").width(Dimension::percent(1)).gap(10);
    // With no reviews the heading goes without a count, and a hint takes the place of the card of
    // rows.
    if (h.reviews.empty())
        return std::move(list)
            .child(heading(kit, "History", std::nullopt))
            .child(col()
                       .key("no-reviews")
                       .padding(18)
                       .gap(4)
                       .child(quarn::el::text("No reviews yet.")
                                  .key("title")
                                  .font(kit.label)
                                  .color(kit.palette.text_muted))
                       .child(quarn::el::text("Every answer you give this card shows up here.")
                                  .key("hint")
                                  .font(kit.label)
                                  .color(kit.palette.text_faint)));
    El count = quarn::el::text(review_count(h.reviews.size()))
                   .key("count")
                   .font(caption16(kit))
                   .color(kit.palette.text_faint);
    El rows = card_surface(col().key("rows").width(Dimension::percent(1)).gap(6), kit, false, 16);
    // Rows come in the order of `h.reviews`; nothing is sorted here. The thin line goes between
    // rows, so four reviews get three lines and a single one gets none.
    for (std::size_t i = 0; i < h.reviews.size(); ++i) {
        if (i > 0)
            rows = std::move(rows).child(quarn::el::el()
                                             .key("rule-" + std::to_string(i))
                                             .width(Dimension::percent(1))
                                             .height(1)
                                             .fill(kit.palette.border_base));
        rows = std::move(rows).child(review_row(h.reviews[i], kit));
    }
    return std::move(list).child(heading(kit, "History", std::move(count))).child(std::move(rows));
}

} // namespace

// The key keeps the label as passed while the text shows it in capitals: "Reps" gives the key
// "fact-Reps" and reads "REPS". Labels must differ within one row to keep the keys apart.
El fact(const Kit& kit, std::string_view label, std::string value) {
    return col()
        .key("fact-" + std::string(label))
        .gap(4)
        .child(quarn::el::text(upper(label))
                   .key("label")
                   .font(font(11, 600, 14, 0.6f, true))
                   .color(kit.alpha(kit.palette.text_base, 0.3f)))
        .child(quarn::el::text(std::move(value)).key("value").font(kit.large).color(kit.palette.text_base));
}

El heading(const Kit& kit, std::string_view title, std::optional<El> trailing) {
    El h = row()
               .key("heading-" + std::string(title))
               .width(Dimension::percent(1))
               .gap(8)
               .align_items(AlignItems::Center)
               .child(quarn::el::text(upper(title))
                          .key("title")
                          .font(font(12, 600, 16, 0.6f, true))
                          .color(kit.alpha(kit.palette.text_base, 0.3f)));
    // The spacer is added for the trailing element alone and pushes it to the right end of the
    // row.
    if (trailing)
        h = std::move(h)
                .child(quarn::el::el().key("spacer").flex(1, 1, Dimension::points(0)))
                .child(std::move(*trailing));
    return h;
}

// Rounds to the nearest second and shows at least one, with negative input treated as zero. So 0
// gives "1 s", 1499 gives "1 s" and 1500 gives "2 s".
std::string duration_text(std::int64_t ms) {
    const std::int64_t m0 = std::max<std::int64_t>(ms, 0);
    const std::int64_t s = std::max<std::int64_t>(1, (m0 + 500) / 1000);
    // Tests the rounded value, not the raw one, so "60 s" cannot appear: 59,499 gives "59 s",
    // while 59,500 already gives "1 min". Whole minutes drop the seconds; 125,400 rounds to 125
    // seconds and gives "2 min 5 s".
    if (m0 + 500 >= 60'000) {
        const std::int64_t m = s / 60, r = s % 60;
        return r != 0 ? std::to_string(m) + " min " + std::to_string(r) + " s" : std::to_string(m) + " min";
    }
    return std::to_string(s) + " s";
}

std::string retention_text(std::uint32_t reps, std::uint32_t lapses) {
    // A card without reviews has no rate, and the early return also keeps the division below from
    // dividing by zero.
    if (reps == 0)
        return "—";
    // The counts are unsigned, so more lapses than reps would wrap to a huge number; the test
    // gives 0 instead. Adding half of `reps` rounds to the nearest percent: 3 reps with 1 lapse
    // give (200 + 1) / 3 = 67, and 8 with 1 give (700 + 4) / 8 = 88. The 64-bit type leaves room
    // for the multiplication by 100.
    const std::uint64_t kept = reps > lapses ? reps - lapses : 0;
    return std::to_string((kept * 100 + reps / 2) / reps) + "%";
}

// Zero takes the plural, "0 reviews".
std::string review_count(std::size_t n) { return n == 1 ? "1 review" : std::to_string(n) + " reviews"; }

review::Screen history_screen(const App& app, const CardHistory& h, const Kit& kit) {
    El content = col()
                     .key("history-content")
                     .width(Dimension::percent(1))
                     .max_width(Dimension::points(review::COLUMN_WIDTH))
                     .gap(24)
                     .child(card_panel(app, h.card, kit));
    // An error appears right under the card, ahead of the schedule, where it is in view without
    // scrolling past the reviews.
    if (app.error)
        content = std::move(content).child(error_text(kit, *app.error));
    content = std::move(content).child(next_panel(h.card, app.wall_clock(), kit)).child(history_list(h, kit));
    // The outer element fills the window and scrolls. The padded one inside centers the content,
    // which stops growing at `COLUMN_WIDTH`.
    El page = col()
                  .key("history")
                  .width(Dimension::percent(1))
                  .height(Dimension::percent(1))
                  .scroll_y(false)
                  .child(col()
                             .key("history-pad")
                             .width(Dimension::percent(1))
                             .padding(32, 32, 12, 32)
                             .align_items(AlignItems::Center)
                             .child(std::move(content)));

    const std::string esc = keys::shortcut_label(keys::CLOSE);
    // The keycap content is built once and captured by value, then called with the color the
    // button supplies.
    El back = quarn_kit::actions::Button("Back")
                  .help("Back")
                  .content([label = keycap_label("Back", esc, kit, false)](
                               const quarn::text::Font&, quarn::color::Color c) { return label(c); })
                  .map_element([](El e) {
                      return std::move(e).key("back").on_click(
                          quarn::el::make_handler<App, quarn::el::ClickSig>([](App& a, Tx&) {
                              // Clears the loaded history and the id it was opened for together,
                              // so that no id is left pointing at a closed screen.
                              a.history.reset();
                              a.history_card_id.clear();
                          }));
                  })
                  .build(kit);
    // Returned beside the page and not inside it, so the title and Back stay put while the page
    // scrolls.
    auto toolbar = quarn_kit::shell::toolbar::Toolbar{}
                       .leading(quarn::el::text("Card history")
                                    .key("title")
                                    .font(kit.label_strong)
                                    .color(kit.palette.text_base))
                       .trailing(std::move(back));
    return {std::move(page), std::move(toolbar)};
}

} // namespace kestrin_desktop::view::history
