/*
 * Checks what builder calls leave in an element by chaining setters on a fresh row, text or input
 * and reading back its fields and its text, input, visuals, focus, handler and cold records.
 * Several of these records exist only once a setter needs them, so many checks are that a call
 * which does not apply makes none. Setters are called on a moved element and hand it back, hence
 * the `e = std::move(e).setter()` steps; a clone shares records until one side changes them.
 */
#include "quarn/quarn/el/el.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "quarn/quarn/el/el_pills.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/tok.hpp"

namespace quarn::el {
namespace {

// Handlers are only set here, not called, so the app type they are made for needs no state.
struct App {};
const Color RED{1, 0, 0, 1};
const Color BLUE{0, 0, 1, 1};
const float INF = std::numeric_limits<float>::infinity();

El input_of(std::string_view s) { return text_input(edit::TextEdit(s), TextStyle{}); }

// Truncating and limiting lines exclude each other, and the later call wins.
TEST(TextBuilders, TruncationAgainstMaxLines) {
    // max_lines(2) comes last, so it turns wrapping back on and truncation off.
    El t = text("a long title").truncate().max_lines(2);
    EXPECT_TRUE(t.text->wrap);
    EXPECT_FALSE(t.text->truncate);
    EXPECT_EQ(t.text->max_lines, 2u);

    // Now truncation is the later call: the limit of 2 drops to 0 and wrapping stops. Shrinking
    // with a minimum width of 0 lets the element become narrower than its text.
    t = std::move(t).truncate_middle();
    EXPECT_FALSE(t.text->wrap);
    EXPECT_TRUE(t.text->truncate);
    EXPECT_EQ(t.text->max_lines, 0u);
    EXPECT_EQ(t.text->elision, text::el_text::Elision::StartAndEnd);
    EXPECT_EQ(t.style.flex_shrink, 1.0f);
    EXPECT_EQ(t.style.min_size.width, Dimension::points(0));

    // Without text there is nothing to cut, but the box still gets the two style changes that let
    // it shrink.
    El box = row().truncate();
    EXPECT_EQ(box.style.flex_shrink, 1.0f);
    EXPECT_EQ(box.style.min_size.width, Dimension::points(0));

    El in = input_of("typed");
    // An input ignores both calls, so its whole style must equal this copy afterwards.
    const layout::Style before = in.style;
    in = std::move(in).truncate().max_lines(3);
    EXPECT_EQ(in.style, before);
    EXPECT_FALSE(in.text->truncate);
    EXPECT_EQ(in.text->max_lines, 0u);
}

TEST(TextBuilders, SingleLine) {
    // On plain text the call only turns wrapping off; it makes no input record.
    El plain = text("x").single_line();
    EXPECT_FALSE(plain.text->wrap);
    EXPECT_FALSE(plain.input);

    edit::TextEdit secret("pa55word");
    secret.secure = 1;
    El in = text_input(secret, TextStyle{}).single_line();
    EXPECT_EQ(in.input->single_line, 1);
    // The edit model gets the line mode too, not just the element's record.
    EXPECT_EQ(in.input->edit.line_mode, edit::model::LineMode::SingleLine);
    EXPECT_FALSE(in.text->wrap);
    EXPECT_FALSE(in.text->break_anywhere);
    // A single-line secret is never the fixed-length concealed form: one bullet a character.
    EXPECT_EQ(in.text->content.view(), "••••••••");
}

// Selecting sets the I-beam (tag 2) if no cursor was chosen, and replaces a hand (tag 1) only when
// the text has links. Secure text, inputs and elements without text are left alone.
TEST(TextBuilders, SelectableAndLinksSetCursors) {
    struct Case {
        const char* name;
        std::function<El()> build;
        bool selectable;
        std::uint8_t cursor; // 255: no handler record
    };
    const Case cases[] = {
        {"plain text", [] { return text("t").selectable(true); }, true, 2},
        {"turned off", [] { return text("t").selectable(false); }, false, 255},
        {"secure text",
         [] {
             // Marked secure before selectable is called, since that call is what must refuse.
             El e = text("t");
             e.text_spec_mut().secure = true;
             return std::move(e).selectable(true);
         },
         false, 255},
        {"text input", [] { return input_of("t").selectable(true); }, false, 255},
        {"a link's hand becomes the I-beam", [] { return text("t").link({}).selectable(true); }, true, 2},
        {"a chosen cursor stays", [] { return text("t").cursor(cursor::Cursor::of(7)).selectable(true); },
         true, 7},
        {"a hand without links stays",
         [] { return text("t").cursor(cursor::Cursor::of(1)).selectable(true); }, true, 1},
        {"no text", [] { return row().selectable(true); }, false, 255},
    };
    for (const auto& c : cases) {
        El e = c.build();
        // The row has no text record, so the pointer is tested first and counts as not selectable.
        EXPECT_EQ(e.text && e.text->selectable, c.selectable) << c.name;
        EXPECT_EQ(e.handlers ? e.handlers->cursor.tag : 255, c.cursor) << c.name;
    }
}

TEST(TextBuilders, LinkMakesFocusableAndPointing) {
    text::el_text::Link l;
    l.url = "https://example.org";
    // The end is exclusive: 4 covers the whole of "site".
    l.end = 4;
    El e = text("site").link(l);
    EXPECT_EQ(e.text->links.size(), 1u);
    EXPECT_TRUE(e.focus->focusable);
    EXPECT_EQ(e.handlers->cursor.tag, 1);

    // With no text to carry the link, neither the focus nor the handler record may appear.
    El none = row().link(l);
    EXPECT_FALSE(none.focus);
    EXPECT_FALSE(none.handlers);
}

// A range needs its start before its end, and a ring also needs a finite width above 0. Anything
// else is dropped without an error.
TEST(TextBuilders, RangesIgnoreEmptyAndReversed) {
    El e = text("0123456789")
               .strike(3, 3, std::nullopt)
               .strike(5, 2, RED)
               .strike(1, 2, RED)
               .span_ring(0, 4, RED, 0)
               .span_ring(0, 4, RED, -1)
               .span_ring(0, 4, RED, INF)
               .span_ring(0, 4, RED, std::nanf(""))
               .span_ring(4, 4, RED, 1)
               .span_ring(0, 4, RED, 1.5f)
               .text_highlight(TextHighlight::make(4, 2, BLUE))
               .text_highlight(TextHighlight::make(2, 4, BLUE))
               .uncopied(5, 5);
    // Of the three strikes only 1 to 2 survives: 3 to 3 is empty and 5 to 2 is reversed.
    EXPECT_EQ(e.text->strikes.size(), 1u);
    // Widths 0, -1, infinity and NaN are dropped, as is the empty range 4 to 4, which leaves the
    // 1.5 ring. The assert stops the test before the index below could run past the end.
    ASSERT_EQ(e.text->rings.size(), 1u);
    EXPECT_EQ(e.text->rings[0].width, 1.5f);
    EXPECT_EQ(e.text->highlights.size(), 1u);
    EXPECT_TRUE(e.text->uncopied.empty());
}

TEST(TextBuilders, UncopiedStaysSorted) {
    El e = text("0123456789abc").uncopied(10, 12).uncopied(2, 4).uncopied(6, 8).uncopied(2, 3);
    // Ordered by start, then by end: 2 to 3 was added last yet comes before 2 to 4. Overlapping
    // ranges are kept apart, not merged.
    const std::vector<text::el_text::Range> want = {{2, 3}, {2, 4}, {6, 8}, {10, 12}};
    EXPECT_EQ(e.text->uncopied, want);
}

TEST(TextBuilders, SettersOnText) {
    TextStyle big;
    big.size = 20;
    El e = text("x").font(big).align(TextAlign::Centre).reveal(-3).selection_color(RED).color(BLUE).wrap();
    EXPECT_EQ(e.text->style.size, 20.0f);
    EXPECT_EQ(e.text->align, TextAlign::Centre);
    // A negative reveal is raised to 0.
    EXPECT_EQ(e.text->reveal, 0.0f);
    EXPECT_EQ(e.text->selection_color, RED);
    EXPECT_EQ(e.text->color, BLUE);
    EXPECT_TRUE(e.text->wrap);

    // Builders never make a text record.
    El box = row().font(big).align(TextAlign::End).wrap().reveal(1).max_lines(2).color(RED);
    EXPECT_FALSE(box.text);
    // Colour on a bare row makes no visuals record either; compare the next test, where one
    // already exists.
    EXPECT_FALSE(box.visuals);
}

TEST(TextBuilders, ColourOnAnElementWithoutIconStillUnshares) {
    // The shadow gives the row a visuals record, which the clone then shares.
    El a = row().shadow(RED, 1, 1);
    El b = a.clone();
    a = std::move(a).color(RED);
    // Setting the colour takes a private copy of the record even though no icon is there to tint,
    // so the clone keeps the old one.
    EXPECT_FALSE(a.visuals.ptr_eq(b.visuals));
    EXPECT_EQ(a.visuals->icon_tint, (Color{0, 0, 0, 0}));
}

TEST(TextBuilders, InputPlaceholderAndState) {
    El in = input_of("").placeholder("Search", RED).selection_color(BLUE);
    EXPECT_EQ(in.input->placeholder, "Search");
    EXPECT_EQ(in.input->placeholder_color, RED);
    // The selection colour is stored twice, in the input record and in the text record, and both
    // must agree.
    EXPECT_EQ(in.input->selection_color, BLUE);
    EXPECT_EQ(in.text->selection_color, BLUE);
    // Plain text has no input record to hold a placeholder, and the call does not make one.
    El plain = text("x").placeholder("ignored", RED);
    EXPECT_FALSE(plain.input);
}

TEST(TextBuilders, SyncInputRichOfAPlainEditLeavesRecordsEmpty) {
    El in = input_of("plain words");
    EXPECT_TRUE(in.text->spans.empty());
    EXPECT_TRUE(in.text->strikes.empty());
    EXPECT_TRUE(in.text->blocks.empty());
    EXPECT_TRUE(in.text->pills.empty());
}

TEST(TextBuilders, SyncInputRichMapsMarksAndReplacesZeroUnderlines) {
    edit::TextEdit ed("bold under tag");
    // Byte offsets in this text: "bold" is 0 to 4, "under" 5 to 10 and "tag" 11 to 14, ends
    // exclusive.
    ed.rich = true;
    ed.marks.edit().push_back({edit::model::MarkKind::Bold, {}, 0, 4});
    // The underline mark carries no colour of its own, so the sync has to supply one.
    ed.marks.edit().push_back({edit::model::MarkKind::Underline, {}, 5, 10});
    ed.marks.edit().push_back({edit::model::MarkKind::Strike, {}, 5, 10});
    ed.marks.edit().push_back({edit::model::MarkKind::Pill, "tag", 11, 14});
    El in = text_input(ed, TextStyle{}).color(RED);
    in.text_spec_mut().pill_colors = text::el_text::PillColors{BLUE, BLUE};
    // Run after the pill colours are set, so that the spans pick them up.
    in.sync_input_rich();
    const auto& t = *in.text;
    ASSERT_EQ(t.pills.size(), 1u);
    EXPECT_EQ(t.pills[0].start, 11u);
    // Bold, underline and pill text give one span each; the strike mark goes to the separate
    // strikes list.
    ASSERT_EQ(t.spans.size(), 3u);
    EXPECT_EQ(*t.spans[0].weight, 650.0f);
    EXPECT_EQ(*t.spans[1].underline, RED); // the element's colour
    EXPECT_EQ(*t.spans[2].color, BLUE);    // the pill's default text colour
    EXPECT_EQ(t.strikes.size(), 1u);
    EXPECT_EQ(t.blocks.size(), 1u);
}

// A pill's text colour is laid over the spans that cover it, splitting them where the pill starts
// and ends.
TEST(TextBuilders, WithPillColors) {
    TextSpan bold;
    bold.start = 0;
    bold.end = 6;
    bold.weight = 700;
    text::el_text::Pill p;
    p.start = 2;
    p.end = 4;
    // A pill without a text colour changes nothing, so the single span stays whole.
    EXPECT_EQ(el_pills::with_pill_colors({bold}, {p}).size(), 1u);
    p.text_color = RED;
    const auto out = el_pills::with_pill_colors({bold}, {p});
    // Bold 0 to 6 with a pill at 2 to 4 splits into three: before, inside and after the pill.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(*out[1].color, RED);
    // The middle piece gains the colour but keeps the weight of the span it was cut from.
    EXPECT_EQ(*out[1].weight, 700.0f);
}

TEST(VisualBuilders, Clips) {
    El e = row().clip_corners({-2, 4, 0, 1});
    // The corner of -2 is raised to 0.
    EXPECT_EQ(*e.visuals->clip_corners, (std::array<float, 4>{0, 4, 0, 1}));
    // The single radius is set along with the corners, to the largest of them: 4 out of 0, 4, 0
    // and 1.
    EXPECT_EQ(*e.visuals->clip_radius, 4.0f);
    e = std::move(e).clip_rounded(3);
    EXPECT_EQ(*e.visuals->clip_radius, 3.0f);
    // A uniform radius replaces the corner values, so the two forms never disagree.
    EXPECT_FALSE(e.visuals->clip_corners);
    e = std::move(e).clip_soft(6);
    EXPECT_EQ(*e.visuals->fade_edges, (std::array<float, 4>{6, 6, 6, 6}));
    e = std::move(e).clip_fade({1, -2, 3, 4});
    // Unlike corner radii, fade values keep their sign: -2 is stored as given.
    EXPECT_EQ(*e.visuals->fade_edges, (std::array<float, 4>{1, -2, 3, 4}));
    EXPECT_EQ(*row().clip_rounded(-5).visuals->clip_radius, 0.0f);
}

TEST(VisualBuilders, Borders) {
    // A plain border needs no visuals record, as its width is kept in the cold one.
    EXPECT_FALSE(row().border(RED, 1).visuals);
    El g = row().border_gradient(RED, BLUE, 2);
    EXPECT_EQ(*g.visuals->border_gradient_end, BLUE);
    g = std::move(g).border(RED, 1);
    // A later plain border must clear the gradient's end colour, or the old gradient would remain.
    EXPECT_FALSE(g.visuals->border_gradient_end);
    EXPECT_EQ(g.cold().border_width, 1.0f);

    // Dash and gap must both be finite and above 0. A bad pair makes no record on a fresh row, and
    // clears a dash that was set before.
    for (auto [dash, gap] : {std::pair{4.0f, 0.0f}, {-1.0f, 2.0f}, {INF, 2.0f}, {2.0f, std::nanf("")}}) {
        EXPECT_FALSE(row().border_dash(dash, gap).visuals);
        El d = row().border_dash(3, 2).border_dash(dash, gap);
        EXPECT_FALSE(d.visuals->border_dash);
    }
    EXPECT_EQ(*row().border_dash(3, 2).visuals->border_dash, (std::pair{3.0f, 2.0f}));
}

// Dimming multiplies the opacity stored in each element of the tree, descendants included, with
// the factor held between 0 and 1.
TEST(VisualBuilders, DimMultipliesOnceThroughAPlaceholder) {
    El tree = row().child(row().opacity(0.5f).child(row()));
    tree = std::move(tree).dim(0.5f);
    // By 0.5 the root goes from 1 to 0.5, its child from 0.5 to 0.25 and the grandchild from 1 to
    // 0.5.
    EXPECT_EQ(tree.opacity_, 0.5f);
    EXPECT_EQ(tree.children_[0].opacity_, 0.25f);
    EXPECT_EQ(tree.children_[0].children_[0].opacity_, 0.5f);

    // A factor of 1.5 acts as 1, so dimming never brightens; -1 acts as 0.
    EXPECT_EQ(row().opacity(0.8f).dim(1.5f).opacity_, 0.8f);
    EXPECT_EQ(row().dim(-1).opacity_, 0.0f);

    // The cache keeps its opacities: a shared body is copied before it is dimmed.
    auto body = base::make_rc<MemoBody>();
    body->children.push_back(row().opacity(0.5f));
    El placeholder = row();
    // The placeholder has no children of its own yet; they are in the body it points to.
    placeholder.memo_body = body;
    placeholder = std::move(placeholder).dim(0.5f);
    ASSERT_EQ(placeholder.children_.size(), 1u);
    // The body's child now sits in the placeholder, dimmed exactly once: 0.5 times 0.5, not 0.125.
    EXPECT_EQ(placeholder.children_[0].opacity_, 0.25f);
    EXPECT_EQ(body->children[0].opacity_, 0.5f);
}

TEST(VisualBuilders, ThemeAndEffects) {
    // 0.99999994 is the float just below 1, so this comparison allows no rounding difference.
    EXPECT_EQ(tok::theme(false)[1], (Color{1, 1, 0.99999994f, 1}));
    EXPECT_LT(tok::theme(true)[1].r, 0.02f);
    EXPECT_EQ(tok::theme(true)[9].b, 0.955672f);

    // NaN equals nothing, so this slot does not even equal itself.
    el_effect::EffectSlot a{std::nanf(""), {1, 2, 3, 4}, 1};
    EXPECT_FALSE(el_effect::EffectSlot::eq(a, a));
    // The first value is compared as a number, where 0 and -0 are equal.
    el_effect::EffectSlot z{0.0f, {0, 0, 0, 0}, 1}, nz{-0.0f, {0, 0, 0, 0}, 1};
    EXPECT_TRUE(el_effect::EffectSlot::eq(z, nz));
    el_effect::EffectSlot p{0.0f, {-0.0f, 0, 0, 0}, 1};
    EXPECT_FALSE(el_effect::EffectSlot::eq(z, p)); // parameters compare bit for bit
}

TEST(LayoutBuilders, PinColumnsAndEveryday) {
    El p = row().pin(4, 8, std::nullopt, std::nullopt);
    EXPECT_EQ(p.style.position, layout::Position::Absolute);
    EXPECT_EQ(p.style.inset.left, Dimension::points(4));
    EXPECT_EQ(p.style.inset.top, Dimension::points(8));
    EXPECT_TRUE(p.style.inset.right.is_auto());
    // Pinning no edge still takes the element out of the flow; the insets stay automatic.
    El free = row().pin(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(free.style.position, layout::Position::Absolute);
    EXPECT_TRUE(free.style.inset.left.is_auto());

    // A grid needs at least one column, so 0 becomes 1.
    EXPECT_EQ(row().equal_columns(0).style.grid_columns, 1u);
    El grid = col().equal_columns(3);
    EXPECT_EQ(grid.style.display, layout::Display::Grid);
    EXPECT_EQ(grid.style.grid_columns, 3u);

    El e = row()
               .width(120)
               .height(Dimension::percent(0.5f))
               .min_width(Dimension::points(10))
               .max_height(Dimension::points(90))
               .padding(1, 2, 3, 4)
               .margin(5)
               .gap(6, 7)
               .flex(1, 1, Dimension::points(0))
               .overflow(layout::Overflow::Hidden, layout::Overflow::Scroll)
               .align_items(layout::AlignItems::Center)
               .justify(layout::JustifyContent::SpaceBetween)
               .fill(RED)
               .radius(6)
               .opacity(0.5f)
               .hover_color(BLUE)
               .press_color(RED)
               .offset(std::nanf(""), 3);
    EXPECT_EQ(e.style.size.width, Dimension::points(120));
    EXPECT_EQ(e.style.size.height, Dimension::percent(0.5f));
    // The second padding argument is the right edge.
    EXPECT_EQ(e.style.padding.right, Dimension::points(2));
    EXPECT_EQ(e.style.margin.bottom, Dimension::points(5));
    // The second gap argument is the height, the space between rows.
    EXPECT_EQ(e.style.gap.height, Dimension::points(7));
    EXPECT_EQ(e.style.overflow_y, layout::Overflow::Scroll);
    EXPECT_EQ(*e.style.justify_content, layout::JustifyContent::SpaceBetween);
    EXPECT_EQ(e.radii, (std::array<float, 4>{6, 6, 6, 6}));
    // The NaN offset is replaced by 0 while the valid 3 beside it is kept.
    EXPECT_EQ(e.cold().offset_, (std::array<float, 2>{0, 3}));
    EXPECT_EQ(e.cold().hover_color_, BLUE);

    El a = row().anchor("trigger", AnchorSide::Below, AnchorAlign::End, 4);
    // Anchoring makes the element absolute, as pinning does.
    EXPECT_EQ(a.style.position, layout::Position::Absolute);
    EXPECT_EQ(*a.cold().anchor_, (Anchor{"trigger", 4, 0, 0, AnchorAlign::End, AnchorSide::Below}));
}

TEST(LayoutBuilders, HoverDelaysAndModal) {
    // Zero delays are not worth a handler record, so none is made; where one exists they are
    // written into it.
    EXPECT_FALSE(row().hover_delays({}, {}).handlers);
    El h = row().cursor(cursor::Cursor::of(1)).hover_delays({}, {});
    EXPECT_EQ(h.handlers->hover_enter, 0.0f);
    El d = row().hover_delays(std::chrono::milliseconds(1500), std::chrono::milliseconds(250));
    // Milliseconds are stored as seconds: 1500 becomes 1.5.
    EXPECT_EQ(d.handlers->hover_enter, 1.5f);
    EXPECT_EQ(d.handlers->hover_leave, 0.25f);
    // A record made by the delays alone has cursor tag 12 and no click handler.
    EXPECT_EQ(d.handlers->cursor.tag, 12);
    EXPECT_FALSE(d.handlers->on_click);

    // This setter only adjusts an existing handler record and never makes one.
    EXPECT_FALSE(row().modal_click_outside(true).handlers);
    El m = row().cursor(cursor::Cursor::of(0)).modal_click_outside(true);
    EXPECT_EQ(m.handlers->click_outside_mode, ClickOutside::NotModal);
    // Starts from a third mode, so Blocked below can only come from the call.
    m.handlers_mut().click_outside_mode = ClickOutside::Delivered;
    m = std::move(m).modal_click_outside(false);
    EXPECT_EQ(m.handlers->click_outside_mode, ClickOutside::Blocked);
}

TEST(FocusBuilders, RingAndFlags) {
    // The ring and the no-ring flag exclude each other: each call undoes the other, whichever
    // comes last.
    El e = row().focus_ring(RED, 2, 1).no_focus_ring();
    EXPECT_FALSE(e.focus->ring);
    EXPECT_TRUE(e.focus->no_focus_ring);
    e = std::move(e).focus_ring(BLUE, 2, 1);
    EXPECT_TRUE(e.focus->ring);
    EXPECT_FALSE(e.focus->no_focus_ring);

    El f = row()
               .focusable(true)
               .focus_group()
               .focus_follows()
               .default_button()
               .focus_selected(true)
               .reveal_selected(true)
               .preserve_focus_on_press(true)
               .focus_highlight(RED)
               .focus_origin("sidebar");
    // All the flags share one focus record, so this also checks that no later setter clears an
    // earlier one.
    EXPECT_TRUE(f.focus->focusable && f.focus->focus_group && f.focus->focus_follows &&
                f.focus->default_button && f.focus->focus_selected && f.focus->reveal_selected &&
                f.focus->preserve_focus_on_press);
    EXPECT_EQ(*f.focus->highlight, RED);
    EXPECT_EQ(*f.focus->origin, "sidebar");
}

TEST(VisualBuilders, AVideoSurfaceIsCarriedWithItsFit) {
    const quarn::native_surface::NativeSurface video;
    const El plain = el();
    EXPECT_FALSE(plain.visuals);
    const El fitted = el().video_surface(video);
    ASSERT_TRUE(fitted.visuals);
    EXPECT_EQ(fitted.visuals->video_surface, video);
    // Without the second argument the video is fitted inside; passing true makes it cover.
    EXPECT_EQ(fitted.visuals->surface_fit, SurfaceFit::Inside);
    const El covered = el().fill(RED).video_surface(video, true);
    EXPECT_EQ(covered.visuals->surface_fit, SurfaceFit::Cover);
    // The element holds its own surface object, yet it must still identify the same video.
    EXPECT_EQ(covered.visuals->video_surface->identity(), video.identity());
    EXPECT_EQ(el().backdrop_blur(2).visuals->surface_fit, SurfaceFit::None) << "no surface";
}

TEST(MotionBuilders, KeepTheLastValue) {
    quarn_motion::transition::Transition a, b;
    // Makes the two transitions differ, so that finding b below proves the second call replaced
    // the first.
    b.enter.opacity = 0.0f;
    El e = row().transition(a).transition(b).child_exit(b).offset_motion({}).rotation_motion({}).motion_pair(
        {}, {});
    EXPECT_EQ(*e.cold().transition_, b);
    // The child exit is kept in the visuals record, while the element's own transition is in the
    // cold one.
    EXPECT_EQ(*e.visuals->child_exit, b);
    EXPECT_TRUE(e.visuals->offset_motion);
    EXPECT_TRUE(e.visuals->motion_pair);
    quarn_motion::looping::LoopSpec loop;
    loop.period = 2.0;
    EXPECT_EQ(row().looping(loop).cold().looping_->period, 2.0);
    EXPECT_TRUE(row().growth({}).cold().growth_);
}

TEST(HandlerSetters, RolesAndReplacement) {
    struct Case {
        const char* role;
        // The role expected once a click handler is set.
        const char* after_click;
    };
    // A click handler turns only the "group" role into "button"; a more specific role stays.
    for (const Case c : {Case{"group", "button"},
                         {"none", "none"},
                         {"text", "text"},
                         {"textbox", "textbox"},
                         {"icon", "icon"},
                         {"menuitem", "menuitem"}}) {
        El e = row()
                   .role(c.role)
                   .on_double_click<App>([](App&, el_tx::Tx&) {})
                   .on_drag<App>([](App&, DragRecord&, el_tx::Tx&) {});
        // Double-click and drag handlers must leave the role alone, even "group".
        EXPECT_STREQ(e.role_, c.role);
        e = std::move(e).on_click<App>([](App&, el_tx::Tx&) {});
        EXPECT_STREQ(e.role_, c.after_click);
    }

    auto first = make_handler<App, ClickSig>([](App&, el_tx::Tx&) {});
    El e = row().on_click(first);
    // One reference is held by `first` and one by the element.
    EXPECT_EQ(first->count(), 2u);
    e = std::move(e).on_click<App>([](App&, el_tx::Tx&) {});
    EXPECT_EQ(first->count(), 1u); // released by the element at once

    // The same body gives two handler blocks.
    const auto body = [](App&, el_tx::Tx&) {};
    El x = row().on_click<App>(body), y = row().on_click<App>(body);
    EXPECT_NE(x.handlers->on_click.get(), y.handlers->on_click.get());

    El clone = x.clone();
    clone = std::move(clone).on_click<App>(body);
    EXPECT_NE(clone.handlers->on_click.get(), x.handlers->on_click.get());
    // Back to one: the clone shared this block until its own click handler was replaced, and x was
    // not touched.
    EXPECT_EQ(x.handlers->on_click->count(), 1u);
}

} // namespace
} // namespace quarn::el
