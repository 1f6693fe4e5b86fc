/*
 * Builds the review page and its toolbar from the app and the session. The builders only read that
 * state; changes go through click handlers, which are given a mutable App. review_screen picks the
 * card to show, the leaving one before the current one, then chooses between card_view and the two
 * finished columns and puts the progress bar above. An answered card is drawn twice while it
 * leaves: in its column by card_view and as an overlay copy by flying_card, with
 * s.leaving->started switching from one to the other. flying_card finds its place through the
 * element keys "surface" and "stage", so those must stay the same in both builders.
 */
#include "app/view/review.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/keys/dialog.hpp"
#include "app/keys/table.hpp"
#include "app/ui/time.hpp"
#include "app/view/builders.hpp"
#include "app/view/editor.hpp"
#include "app/view/icons.hpp"
#include "app/view/pickers.hpp"
#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/motion/easing.hpp"
#include "quarn/motion/transition.hpp"
#include "quarn/quarn/el/names.hpp"

namespace kestrin_desktop::view::review {

using kestrin_core::model::CardView;
using kestrin_core::model::DeckSummary;
using namespace quarn::el::names;
using state::App;
using state::Session;

namespace {

// Deducing the closure's type lets call sites pass a plain lambda taking App& and Tx&, without
// spelling out the handler's signature each time.
template <class Body>
quarn::el::HandlerFn<ClickSig> on_app(Body body) {
    return make_handler<App, ClickSig>(std::move(body));
}

MotionSpec tween(float seconds, Easing easing) {
    MotionSpec m;
    m.layer = Layer::tween(seconds, easing);
    return m;
}

// Opacity that changes over a tween instead of at once.
El fading(El e, float opacity, float seconds, Easing easing) {
    // The opacity is the value to reach and opacity_motion is how it gets there, so calling this
    // with a new opacity on an element that keeps its key is what makes it fade.
    e = std::move(e).opacity(opacity);
    e.extras_mut().opacity_motion = tween(seconds, easing);
    return e;
}

// These are the control points of the CSS "ease" curve: a quick start and a long, soft end.
const Easing STANDARD = Easing::cubic(0.25f, 0.1f, 0.25f, 1.0f);

// A face part's entrance and exit: a fade with an 8-point drop from above, leaving upwards.
Transition side_transition(float drop) {
    // Entrance and exit use the same offset, so a part leaves towards the place it came from.
    // Callers pass -8, and the negative sign is what puts that place above.
    Transition t;
    t.springs = SpringPair::with_exit_ratio(Spring{0.14f, 0.0f}, 0.8f);
    t.enter.opacity = 0.0f;
    t.enter.offset_y = drop;
    t.exit.opacity = 0.0f;
    t.exit.offset_y = drop;
    return t;
}

quarn::text::Font font(float size, float weight, float line_height, float tracking, bool tabular) {
    quarn::text::Font f;
    f.size = size;
    f.weight = weight;
    f.line_height = line_height;
    f.letter_spacing = tracking;
    // Tabular figures give the digits one width, so a count doesn't jitter sideways when it goes
    // from 11 to 12.
    if (tabular)
        f.features = "tnum";
    return f;
}

// The result points into app.decks, so it must not be kept past a change to that list. No id and
// an id that matches no deck both give null.
const DeckSummary* deck_named(const App& app, const std::optional<std::string>& id) {
    if (!id)
        return nullptr;
    for (const auto& d : app.decks)
        if (d.deck.id == *id)
            return &d;
    return nullptr;
}

// A preference that was never set counts as false, which keeps the column at its limited width.
bool full_width(const App& app) { return app.prefs.get_bool("review.full-width").value_or(false); }

// The element fills its parent up to COLUMN_WIDTH: a parent of 600 points gives 600, one of 1000
// gives 760, and with `full` it gives 1000. The card column and the controls both go through here,
// which keeps their edges in line.
El limited(El e, bool full) {
    e = std::move(e).width(Dimension::percent(1));
    if (!full)
        e = std::move(e).max_width(Dimension::points(COLUMN_WIDTH));
    return e;
}

// A button's content: the icon in its own colour, the label, then the key caps.
quarn_kit::actions::ContentBuilder labelled(std::string label, std::string caps, const Kit& kit,
                                            const quarn::text::icon::IconGlyph* icon, Color icon_color) {
    // The builder runs after this function has returned, so the strings and the kit are captured
    // by value. The icon is captured as a bare pointer and has to outlive the button.
    return [label = std::move(label), caps = std::move(caps), kit, icon,
            icon_color](const quarn::text::Font& f, Color text) {
        El content = row().gap(8).align_items(AlignItems::Center);
        if (icon)
            content = std::move(content).child(quarn::el::icon(*icon, 16).key("icon").color(icon_color));
        content = std::move(content).child(quarn::el::text(label).key("label").font(f).color(text));
        // Empty caps leave the key cap out altogether instead of drawing an empty one.
        if (!caps.empty())
            content = std::move(content).child(keys::key_cap(kit, caps).key("keys"));
        return content;
    };
}

// Builds a button whose label is also its content, with the shortcut's key caps after it. `key`
// names the element among its siblings, and `help` is optional because most of these buttons
// explain themselves through their label.
El button(const Kit& kit, std::string key, std::string label, std::string caps,
          quarn::el::HandlerFn<ClickSig> press, std::optional<std::string> help = std::nullopt) {
    auto b =
        quarn_kit::actions::Button(label).content(labelled(label, std::move(caps), kit, nullptr, Color{}));
    // The result of help() is dropped and `b` is used again below, so this relies on the call
    // changing `b` in place.
    if (help)
        (void)std::move(b).help(*help);
    // The key and the click handler are put on the button's element through map_element. `press`
    // is copied into on_click, not moved, so the mapping closure keeps its own handler.
    return std::move(b)
        .map_element([key = std::move(key), press = std::move(press)](El e) {
            return std::move(e).key(key).on_click(press);
        })
        .build(kit);
}

std::string cap(std::uint8_t id) { return keys::shortcut_label(id); }

// ---- header ----

El title_column(const App& app, const Session& s, const Kit& kit) {
    // The title stays empty when the scope names a deck that isn't in the list. A session without
    // a scope, cram or not, is titled "Review".
    std::string title;
    if (!s.scope) {
        title = "Review";
    } else if (const DeckSummary* d = deck_named(app, s.scope)) {
        title = d->deck.name;
    }
    // A cram session is counted from its own queue, so 7 queued cards read "7 left". Other
    // sessions use the due and new counts in s.next.
    const std::string remaining = s.cram
                                      ? std::to_string(s.cram->queue().size()) + " left"
                                      : ui::time::remaining_text(s.next.remaining.due, s.next.remaining.new_);
    El status = row()
                    .key("review-status")
                    .gap(8)
                    .child(quarn::el::text(remaining)
                               .key("remaining")
                               .font(font(12, 500, 16, 0, true))
                               .color(kit.palette.text_muted));
    // The forgotten count takes no room until there is something to count.
    if (!s.forgotten.empty())
        status = std::move(status).child(quarn::el::text(std::to_string(s.forgotten.size()) + " forgotten")
                                             .key("forgotten")
                                             .font(font(12, 500, 16, 0, true))
                                             .color(kit.alpha(kit.palette.danger.fg, 0.82f)));
    // A long deck name elides between the toolbar's groups, clear of "Done" beside it.
    return col()
        .key("review-title")
        .gap(2)
        .align_items(AlignItems::Center)
        .flex(0, 1, Dimension::automatic())
        .min_width(Dimension::points(0))
        .margin(16, 16, 0, 0)
        .child(quarn::el::text(title)
                   .key("title")
                   .font(kit.label_strong)
                   .color(kit.palette.text_base)
                   .truncate()
                   .max_width(Dimension::percent(1)))
        .child(std::move(status));
}

// "Done" is offered for a scoped review or a cram. The plain review of every deck gets an empty
// tools row, so the toolbar keeps the same structure in both cases.
quarn_kit::shell::toolbar::Toolbar toolbar(const App& app, const Session& s, const Kit& kit) {
    El tools = row().key("review-tools").gap(12).align_items(AlignItems::Center);
    if (s.scope || s.cram)
        tools = std::move(tools).child(button(kit, "end-review", "Done", cap(keys::REVIEW_END),
                                              on_app([](App& a, Tx&) { a.end_review(); }), "End review"));
    return quarn_kit::shell::toolbar::Toolbar{}.center(title_column(app, s, kit)).trailing(std::move(tools));
}

// ---- progress ----

El progress(const Session& s, const Kit& kit) {
    // The bar measures remembered cards against remembered plus left. A forgotten card is shown as
    // a share of what is left and adds nothing to the total.
    const std::uint64_t left = s.cram ? s.cram->queue().size() : s.next.remaining.due + s.next.remaining.new_;
    // The clamp has to come before the cast: a negative count turned into an unsigned 64-bit
    // number would become enormous and flatten the rest of the bar.
    const std::uint64_t remembered = static_cast<std::uint64_t>(std::max(s.remembered, 0));
    const std::uint64_t total = remembered + left;
    // With nothing remembered and nothing left the shares below would divide by zero, so an empty
    // element with the same key stands in.
    if (total == 0)
        return quarn::el::el().key("review-progress");
    const float t = static_cast<float>(total);
    // Capping the forgotten count at `left` keeps the two coloured parts from adding up to more
    // than the whole width.
    const float forgot = static_cast<float>(std::min<std::uint64_t>(left, s.forgotten.size()));
    // Remembered grows from the left and forgotten sits at the right, with an unfilled flexible
    // part between them. With 6 remembered, 4 left and 1 forgotten the parts are 60%, 30% and 10%.
    // The spring animates the row's changes, so an answer moves the bar smoothly.
    return row()
        .key("review-progress")
        .width(Dimension::percent(1))
        .height(3)
        .radius(1.5f)
        .fill(kit.palette.bg_layer_03)
        .clip_rounded(1.5f)
        .animate(Spring{0.22f, 0.0f})
        .child(quarn::el::el()
                   .key("progress-remembered")
                   .height(Dimension::percent(1))
                   .width(Dimension::percent(static_cast<float>(remembered) / t))
                   .fill(kit.palette.text_muted))
        .child(quarn::el::el().key("progress-left").flex(1, 1, Dimension::points(0)))
        .child(quarn::el::el()
                   .key("progress-forgotten")
                   .height(Dimension::percent(1))
                   .width(Dimension::percent(forgot / t))
                   .fill(kit.alpha(kit.palette.danger.fg, 0.82f)));
}

// ---- finished states ----

El finished_column(std::string key, std::string title, std::string detail, std::optional<El> actions,
                   const Kit& kit) {
    // The column takes the height left under the progress bar and centres its content there.
    // Passing no actions adds no child, so the gap of 10 leaves no empty space below the detail.
    return col()
        .key(key)
        .width(Dimension::percent(1))
        .flex(1, 1, Dimension::points(0))
        .gap(10)
        .padding(32, 32, 0, 0)
        .align_items(AlignItems::Center)
        .justify(JustifyContent::Center)
        .child(quarn::el::text(std::move(title))
                   .key("title")
                   .font(font(26, 600, 32, -0.3f, false))
                   .color(kit.palette.text_base))
        .child(quarn::el::text(std::move(detail))
                   .key("detail")
                   .font(kit.large)
                   .color(kit.palette.text_muted)
                   .wrap())
        .child_opt(std::move(actions));
}

// This ends the review just as the toolbar's "Done" does, but shows the Space shortcut, since on a
// finished page there is no side left for that key to reveal.
El done_button(const Kit& kit) {
    return button(kit, "done", "Done", cap(keys::REVIEW_SPACE), on_app([](App& a, Tx&) { a.end_review(); }));
}

El caught_up(const App& app, const Session& s, const Kit& kit) {
    // The wording depends on whether anything was answered in this session: someone who just
    // worked through the queue reads a different title from someone who opened an empty one.
    const bool answered = s.answered != 0;
    // A review of every deck returns here, without actions and without looking for the next due
    // time.
    if (!s.scope)
        return finished_column("all-caught-up", answered ? "That’s everything for now" : "All caught up",
                               "Cards from every deck show up here when they’re due.", std::nullopt, kit);
    // The clock is read once, so the search for the next card and the text made from it use the
    // same moment.
    const std::int64_t now = app.wall_clock();
    std::optional<std::int64_t> next;
    // Finds the earliest due time strictly after now in a single pass. With now at 1000 and dues
    // of 900, 5000 and 3000, 900 is skipped, 5000 is taken and 3000 replaces it. A card due
    // exactly now doesn't count.
    for (const auto& c : app.cards)
        if (c.schedule.due > now && (!next || c.schedule.due < *next))
            next = c.schedule.due;
    std::string detail = next ? "The next card is due " + ui::time::in_text(*next, now) + "."
                              : std::string("Add cards and they’ll show up here.");
    El actions = row()
                     .key("actions")
                     .margin(0, 0, 14, 0)
                     .gap(8)
                     .child(button(kit, "add-cards", "Add cards", cap(keys::NEW_CARD),
                                   on_app([](App& a, Tx&) { a.new_card(); }), "New card"))
                     .child(done_button(kit));
    return finished_column("caught-up", answered ? "That’s everything for now" : "Nothing to review",
                           std::move(detail), std::move(actions), kit);
}

// s.cram is read without a check, so this may be called only for a cram session; review_screen
// makes sure of that.
El crammed(const Session& s, const Kit& kit) {
    El actions = row().key("actions").margin(0, 0, 14, 0).gap(8).child(done_button(kit));
    return finished_column("crammed", "That’s every card", crammed_text(s.cram->remembered(), s.answered),
                           std::move(actions), kit);
}

// ---- the card view ----

El answer_button(const Session& s, const Kit& kit, bool remembered) {
    const std::string label = remembered ? "Remembered" : "Forgot";
    const Color tone = remembered ? kit.palette.success.fg : kit.palette.danger.fg;
    // Before an answer both buttons are fully opaque with their icons slightly muted. Once a card
    // is leaving, the chosen button's icon takes its full tone and the other button dims to 0.4,
    // which shows what was answered while the card flies.
    float opacity = 1.0f;
    bool highlighted = false;
    if (s.leaving) {
        highlighted = s.leaving->remembered == remembered;
        opacity = highlighted ? 1.0f : 0.4f;
    }
    auto b = quarn_kit::actions::Button(label)
                 .with_size(quarn_kit::actions::ButtonSize::lg())
                 .content(labelled(label, cap(remembered ? keys::REVIEW_REMEMBERED : keys::REVIEW_FORGOT),
                                   kit, remembered ? &icons::CHECK : &icons::CROSS,
                                   highlighted ? tone : kit.alpha(tone, 0.85f)))
                 .map_element([remembered, key = "answer-" + (remembered ? std::string("remembered")
                                                                         : std::string("forgot"))](El e) {
                     // The handler stays attached while a card is leaving; whether a click then
                     // counts is left to answer_if_allowed. The zero flex basis makes both buttons
                     // equally wide whatever their labels.
                     return std::move(e)
                         .key(key)
                         .height(54)
                         .flex(1, 1, Dimension::points(0))
                         .on_click(on_app([remembered](App& a, Tx&) { a.answer_if_allowed(remembered); }));
                 });
    return fading(std::move(b).build(kit), opacity, 0.12f, STANDARD);
}

// "Forgot" is on the left and "Remembered" on the right, matching the directions in which flight()
// sends the card.
El answer_row(const Session& s, const Kit& kit) {
    return row()
        .key("answers")
        .width(Dimension::percent(1))
        .gap(8)
        .animate(Spring{0.06f, 0.0f})
        .child(answer_button(s, kit, false))
        .child(answer_button(s, kit, true));
}

El confirm_delete(const Kit& kit) {
    // The height equals that of the answer buttons, which this row replaces, so arming a delete
    // doesn't resize the stage above.
    return row()
        .key("confirm-delete")
        .width(Dimension::percent(1))
        .height(54)
        .gap(6)
        .align_items(AlignItems::Center)
        .child(quarn::el::text("Delete this card?")
                   .key("ask")
                   .font(kit.large)
                   .color(kit.palette.text_base)
                   .flex(1, 1, Dimension::points(0)))
        .child(button(kit, "keep", "Keep", "Esc", on_app([](App& a, Tx&) {
                          if (a.session)
                              a.session->delete_armed = false;
                      })))
        .child(button(kit, "delete", "Delete card", cap(keys::REVIEW_DELETE),
                      on_app([](App& a, Tx&) { a.delete_current_card(); })));
}

// The move picker: a combobox whose trigger is the card's deck label, over the decks in tree
// order, the card's own checked.
El move_picker(const App& app, const CardView& card, const Kit& kit, std::vector<El>& overlays) {
    // Needs app.session to be set, as its picker state is read directly below. The options go into
    // a shared vector so the picker's closures can hold them without copying the list again.
    auto options =
        std::make_shared<std::vector<quarn_kit::combobox::ComboboxOption>>(app.move_choices().options);
    // The picker gets its state for this frame and also a way to find the live state later. That
    // lookup returns null once the session has ended, so an event arriving late has nothing to
    // write to.
    pickers::Combobox c(
        "move", app.session->move_picker,
        [](App& a) -> quarn_kit::combobox::ComboboxState* {
            return a.session ? &a.session->move_picker : nullptr;
        },
        std::move(options));
    c.trigger =
        deck_label(app, card.card.deck_id, kit).tooltip("Move to another deck  " + cap(keys::REVIEW_MOVE));
    // The card's own deck is the value, which is what makes the list show it as checked.
    c.value = card.card.deck_id;
    c.search_placeholder = "Move to deck";
    c.on_pick = [](App& a, const std::string& deck_id) { a.move_current_card(deck_id); };
    return pickers::build_combobox(c, kit, overlays);
}

El deck_row(const App& app, const Session& s, const CardView& shown, const Kit& kit,
            std::vector<El>& overlays) {
    El inner = row().key("deck-row").width(Dimension::percent(1)).align_items(AlignItems::Center);
    // A leaving card gets the plain label where the picker was, so no move can be started on a
    // card that is already answered. Both use deck_label, so the swap doesn't show.
    if (s.leaving)
        inner = std::move(inner).child(deck_label(app, s.leaving->card.card.deck_id, kit));
    else
        inner = std::move(inner).child(move_picker(app, shown, kit, overlays));
    // The fade lasts 0.22 seconds, the same as the card's flight, so the deck name and the card
    // are gone together.
    return fading(quarn::el::el().key("deck-fade").width(Dimension::percent(1)).child(std::move(inner)),
                  s.leaving ? 0.0f : 1.0f, 0.22f, Easing::linear());
}

// The editor opened in place takes the card face's place on the surface.
El in_place_editor(const App& app, const Kit& kit) {
    // The key and the vertical padding are those card_face uses with an empty prefix, so the
    // editor's content starts at the same height as the card's.
    return col()
        .key("face")
        .width(Dimension::percent(1))
        .padding(0, 0, 26, 26)
        .child(editor::inline_sides(app, kit));
}

// `shown` is the card to draw, which during a flight is the one in s.leaving and not necessarily
// s.current(). The page is stacked as a scrolling stage, an optional error and the controls, and
// three states decide what goes in them: leaving, editing and a delete waiting for confirmation.
El card_view(const App& app, const Session& s, const CardView& shown, const Kit& kit,
             std::vector<El>& overlays) {
    const bool full = full_width(app);
    const bool leaving = s.leaving.has_value();
    const CardView* current = s.current();
    // The ids are compared so that an editor open for another card doesn't take the place of this
    // one's face.
    const bool editing =
        !leaving && app.editor && app.editor->in_place && current && app.editor->card_id == current->card.id;
    const bool armed = s.delete_armed;
    // A leaving card is drawn with the number of sides recorded when it was answered, so its face
    // doesn't change as it goes.
    const std::uint64_t revealed = leaving ? s.leaving->revealed : s.revealed;
    const bool more_sides = revealed < shown.sides.size();

    const auto md = quarn_kit::markdown::style::MarkdownStyle::from_kit(kit);
    El surface =
        card_surface(col().key("surface").width(Dimension::percent(1)).clip_rounded(24), kit, true, 24);
    // The flying copy takes over once the flight starts.
    if (leaving && s.leaving->started)
        surface = std::move(surface).opacity(0);
    surface = std::move(surface).child(editing ? in_place_editor(app, kit)
                                               : card_face(shown, revealed, md, kit, ""));

    // The key must stay the same when a card starts to leave, although its answer has already been
    // counted. A card shown at 4 answers has a key ending in 4; answered goes to 5, the 1 is taken
    // off while it leaves, and the next card ends in 5. The number also gives a card that comes
    // back a new key, so it enters again.
    const std::int32_t n = s.answered - (leaving ? 1 : 0);
    // A new card rises 16 points into place while fading in. No exit offset is set, so the old
    // column fades where it stands.
    Transition enter_leave;
    enter_leave.springs = SpringPair::with_exit_ratio(Spring{0.16f, 0.0f}, 0.75f);
    enter_leave.enter.opacity = 0.0f;
    enter_leave.enter.offset_y = 16.0f;
    enter_leave.exit.opacity = 0.0f;
    El column = limited(col().key("card-" + shown.card.id + "-" + std::to_string(n)).gap(10), full)
                    .transition(enter_leave);
    // In a scoped review the deck row appears only for a card from another deck than the scope's
    // own. An open picker forces it too, because the picker is built inside that row and would
    // vanish without it.
    const bool deck_shown = !s.scope || shown.card.deck_id != *s.scope || s.move_picker.open;
    if (deck_shown)
        column = std::move(column).child(deck_row(app, s, shown, kit, overlays));
    column = std::move(column).child(std::move(surface));
    // The hint goes away at once for the editor or the delete question, but during a flight it is
    // kept and faded out.
    if (!editing && !armed)
        column = std::move(column).child(
            fading(quarn::el::text(more_sides ? "Click or press Space to show the next side"
                                              : "Press Space if you remembered it, or F if you forgot")
                       .key("hint")
                       .font(kit.label)
                       .color(kit.palette.text_faint)
                       .align(TextAlign::Centre)
                       .width(Dimension::percent(1))
                       .margin(0, 0, 10, 0),
                   leaving ? 0.0f : 1.0f, 0.22f, Easing::linear()));
    // The size is animated only for a reveal. Swapping in the editor or the delete question
    // changes the height as well, and that should happen at once.
    const bool animate_size = s.reveal_changed && !editing && !armed;
    if (animate_size)
        column = std::move(column).animate(Spring{0.14f, 0.0f});

    El pad = col()
                 .key("stage-pad")
                 .width(Dimension::percent(1))
                 .padding(32, 32, 16, 24)
                 .align_items(AlignItems::Center)
                 .child(std::move(column));
    // The padding around the column needs the same spring, so that both grow in step when a side
    // is revealed.
    if (animate_size)
        pad = std::move(pad).animate(Spring{0.14f, 0.0f});
    // A minimum height of 0 lets the stage become shorter than its content and scroll. Without it
    // a long card would push the controls out of the window.
    El stage = col()
                   .key("stage")
                   .width(Dimension::percent(1))
                   .flex(1, 1, Dimension::points(0))
                   .min_height(Dimension::points(0))
                   .scroll_y(false)
                   .child(std::move(pad));

    // The same width limit and the same 32 points of side padding as the stage keep the controls
    // lined up with the card.
    El controls_row = limited(row().key("controls-row"), full);
    // Editing is tested first, so the editor's footer wins when a delete is armed as well.
    if (editing)
        controls_row = std::move(controls_row).child(editor::inline_footer(app, kit));
    else if (armed)
        controls_row = std::move(controls_row).child(confirm_delete(kit));
    else
        controls_row = std::move(controls_row).child(answer_row(s, kit));
    El controls = col()
                      .key("controls")
                      .width(Dimension::percent(1))
                      .padding(32, 32, 0, 0)
                      .align_items(AlignItems::Center)
                      .child(std::move(controls_row));

    El review = col()
                    .key("review")
                    .width(Dimension::percent(1))
                    .flex(1, 1, Dimension::points(0))
                    .min_height(Dimension::points(0))
                    .padding(0, 0, 0, 24)
                    .gap(12)
                    .child(std::move(stage));
    if (app.error)
        review = std::move(review).child(error_text(kit, *app.error).margin(32, 32, 0, 0));
    review = std::move(review).child(std::move(controls));
    // While sides are hidden a click on the page outside its controls reveals the next one. The
    // handler is left off during a flight, an edit or a delete question, and once each side shows,
    // so stray clicks do nothing then.
    if (!leaving && !editing && !armed && current && s.revealed < current->sides.size())
        review = std::move(review).on_click(on_app([](App& a, Tx&) { a.reveal_next(); }));
    return review;
}

// Needs s.leaving to be set. The copy is placed exactly over the card's surface, then moved,
// turned and faded, so it can fly beyond the stage without disturbing the page's layout.
El flying_card(const Session& s, const Kit& kit, quarn::runtime::cx::Cx& cx) {
    const auto& l = *s.leaving;
    // Each rect is registered as read before it is looked up. The values come from layout already
    // done, since this frame's elements are still being built.
    cx.note_read("surface", quarn::runtime::layout_read::Read::rect());
    cx.note_read("stage", quarn::runtime::layout_read::Read::rect());
    const auto surface = quarn::runtime::layout_read::seen_rect(cx.seen, "surface");
    const auto stage = quarn::runtime::layout_read::seen_rect(cx.seen, "stage");
    // Without a known surface the copy falls back to the top left corner at COLUMN_WIDTH.
    const float x = surface ? surface->x : 0.0f;
    const float y = surface ? surface->y : 0.0f;
    const float w = surface ? surface->width : COLUMN_WIDTH;
    const auto [dx, turn] = flight(l.remembered, stage ? std::optional<float>(stage->width) : std::nullopt);
    const Color tone = l.remembered ? kit.palette.success.fg : kit.palette.danger.fg;
    const Easing flight_easing = Easing::cubic(0.25f, 0.6f, 0.4f, 1.0f);

    // The coloured edge covers the whole card and is added before the face, which keeps the text
    // above it. It fades in over 0.18 seconds, a little faster than the 0.22 of the flight.
    El edge = fading(quarn::el::el()
                         .key("answer-edge")
                         .pin(0.0f, 0.0f, 0.0f, 0.0f)
                         .fill(kit.palette.legacy_surface_base)
                         .radius(24)
                         .border(tone, 1)
                         .shadow(kit.alpha(tone, 0.5f), 0, 8),
                     l.started ? 1.0f : 0.0f, 0.18f, Easing::cubic(0.0f, 0.0f, 0.58f, 1.0f));
    const auto md = quarn_kit::markdown::style::MarkdownStyle::from_kit(kit);
    // The "flying-" prefix keeps the copy's keys apart from those of the original face, which is
    // still in the page at the same time.
    El card = card_surface(col().key("flying-card").width(Dimension::percent(1)), kit, true, 24)
                  .child(std::move(edge))
                  .child(card_face(l.card, l.revealed, md, kit, "flying-").clip_rounded(24));
    El motion = row().key("flying-motion").width(Dimension::percent(1)).child(std::move(card));
    // Offset, turn and fade share one duration and one easing, so they read as a single movement.
    // Until the flight starts the copy rests untransformed over the card, which gives the tweens a
    // starting point.
    if (l.started) {
        motion = std::move(motion)
                     .offset(dx, 0)
                     .offset_motion(tween(0.22f, flight_easing))
                     .rotation(turn)
                     .rotation_motion(tween(0.22f, flight_easing));
        motion = fading(std::move(motion), 0.0f, 0.22f, flight_easing);
    }
    // This outer opacity has no tween: the copy appears in the same frame in which card_view hides
    // the surface, so the card is never seen twice.
    return quarn::el::el()
        .key("flying")
        .pin(x, y, std::nullopt, std::nullopt)
        .width(w)
        .opacity(l.started ? 1.0f : 0.0f)
        .child(std::move(motion));
}

} // namespace

std::pair<float, float> flight(bool remembered, std::optional<float> width) {
    const float w = width ? *width : COLUMN_WIDTH;
    // For a stage 1000 points wide a remembered card moves 650 to the right, and 650 / 24 is about
    // 27 degrees, or 0.47 radians. A forgotten card gets both values negated.
    float dx = FLIGHT_SHARE * w * (remembered ? 1.0f : -1.0f);
    float turn = dx / FLIGHT_POINTS_PER_DEGREE * std::numbers::pi_v<float> / 180.0f;
    if (!std::isfinite(dx))
        dx = 0;
    // The turn was computed from dx before dx was reset, so it needs a check of its own.
    if (!std::isfinite(turn))
        turn = 0;
    return {dx, turn};
}

std::string crammed_text(std::uint64_t remembered, std::int32_t answered) {
    if (remembered == 0)
        return "Nothing left to review.";
    // One remembered card in one answer gives "You remembered the card, in 1 answer. Nothing was
    // scheduled." The two plurals are decided separately, since one card can take several answers.
    const std::string what =
        remembered == 1 ? std::string("the card") : "all " + std::to_string(remembered) + " cards";
    return "You remembered " + what + ", in " + std::to_string(answered) + " answer" +
           (answered == 1 ? "" : "s") + ". Nothing was scheduled.";
}

// Used both as the trigger of the move picker and as the plain label of a leaving card, so a
// change here shows in both.
El deck_label(const App& app, std::string_view deck_id, const Kit& kit) {
    // A long deck path elides within the line it has.
    return row()
        .key("deck")
        .gap(6)
        .padding(4, 6, 0, 0)
        .align_items(AlignItems::Center)
        .flex(0, 1, Dimension::automatic())
        .min_width(Dimension::points(0))
        .max_width(Dimension::percent(1))
        .child(quarn::el::icon(icons::DECK, 16).key("icon").color(kit.palette.icon_muted))
        .child(quarn::el::text(app.deck_path(deck_id))
                   .key("name")
                   .font(kit.label)
                   .color(kit.palette.text_faint)
                   .truncate());
}

El card_face(const CardView& card, std::uint64_t sides,
             const quarn_kit::markdown::style::MarkdownStyle& style, const Kit& kit,
             std::string_view prefix) {
    const std::string p(prefix);
    El face = col().key(p + "face").width(Dimension::percent(1)).padding(0, 0, 26, 26);
    // A count above the number of sides is cut down to it, which keeps the loop's index inside
    // card.sides.
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(sides, card.sides.size()));
    // Rules only fade. They have no offset, unlike the sides and the tags, which also slide.
    Transition rule_fade;
    rule_fade.springs = SpringPair::with_exit_ratio(Spring{0.14f, 0.0f}, 0.8f);
    rule_fade.enter.opacity = 0.0f;
    rule_fade.exit.opacity = 0.0f;
    for (std::size_t i = 0; i < shown; ++i) {
        // The rule belongs to the side below it, so three sides give two rules, numbered 1 and 2.
        // Keys built from the index leave the earlier parts as they were when another side is
        // revealed, and only the new ones play their entrance.
        if (i >= 1)
            face = std::move(face).child(
                dashed_rule(kit, p + "rule-" + std::to_string(i)).margin(0, 0, 20, 20).transition(rule_fade));
        quarn_kit::markdown::Markdown md;
        md.source = card.sides[i];
        face = std::move(face).child(col()
                                         .key(p + "side-" + std::to_string(i))
                                         .width(Dimension::percent(1))
                                         .padding(24, 24, 0, 0)
                                         .transition(side_transition(-8.0f))
                                         .child(std::move(md).render(style)));
    }
    // Tags wait for the last side. A card without sides meets the condition at once and shows its
    // tags straight away.
    if (shown >= card.sides.size() && !card.card.tags.empty()) {
        El tags = row()
                      .key(p + "tags")
                      .width(Dimension::percent(1))
                      .padding(24, 24, 22, 0)
                      .gap(6)
                      .transition(side_transition(-8.0f));
        tags.style.flex_wrap = quarn::layout::FlexWrap::Wrap;
        for (const auto& t : card.card.tags)
            tags = std::move(tags).child(tag_chip(kit, t));
        face = std::move(face).child(std::move(tags));
    }
    return face;
}

Screen review_screen(const App& app, const Session& s, const Kit& kit, std::vector<El>& overlays,
                     quarn::runtime::cx::Cx& cx) {
    El content;
    // The leaving card comes first. After the last answer there may be no current card, and this
    // keeps card_view on screen until the flight is over and only then lets a finished column in.
    const CardView* shown = s.leaving ? &s.leaving->card : s.current();
    if (!shown && !s.cram)
        content = caught_up(app, s, kit);
    else if (!shown)
        content = crammed(s, kit);
    else
        content = card_view(app, s, *shown, kit, overlays);
    // The copy goes to the overlays because it has to be drawn outside the scrolling stage it
    // starts from.
    if (s.leaving)
        overlays.push_back(flying_card(s, kit, cx));
    El page = col()
                  .key("review-page")
                  .width(Dimension::percent(1))
                  .height(Dimension::percent(1))
                  .child(progress(s, kit))
                  .child(std::move(content));
    return {std::move(page), toolbar(app, s, kit)};
}

} // namespace kestrin_desktop::view::review
