// Text flights in a window on a virtual clock: what a request captures, how a flight travels,
// cross-fades and lands, and when it is dropped.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "quarn/quarn/pixels/image_atlas.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/runtime/flights/text_flights.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::El;
using flight::Box;
using flights::TextBox;
using flights::TextPlace;

// Each case turns a layout measured in pixels into a box in points: the insets leave a content
// area from x = 14 to 204, starting at y = 22, and the 100 × 36 layout becomes 50 × 18. End
// alignment gives 204 − 50 = 154, centring 14 + (190 − 50) / 2 = 84.
TEST(TextBox, AlignedTextThatDoesNotWrapStartsWhereItIsDrawn) {
    // A node at (10, 20), 200 × 30 points, insets 4 2 6 2, at scale 2; its layout 100 × 36 px.
    struct Case {
        const char* what;
        text::TextAlign align;
        bool wrap;
        // The horizontal extent of the lines within the layout, in pixels: 20 to 80 shifts the box
        // by 10 points and makes it 30 wide. A minimum above the maximum, as in 1 and 0, means
        // there are no lines, and the whole layout width counts instead.
        float ink_min, ink_max;
        Box want;
    };
    const Case cases[] = {
        {"start", text::TextAlign::Start, false, 0, 100, {14, 22, 50, 18}},
        {"end: from the content's right edge", text::TextAlign::End, false, 0, 100, {154, 22, 50, 18}},
        {"centre", text::TextAlign::Centre, false, 0, 100, {84, 22, 50, 18}},
        {"a wrapping text keeps the content edge", text::TextAlign::End, true, 0, 100, {14, 22, 50, 18}},
        {"lines inside the layout", text::TextAlign::Start, false, 20, 80, {24, 22, 30, 18}},
        {"no lines: the layout's width", text::TextAlign::Centre, false, 1, 0, {84, 22, 50, 18}},
    };
    for (const Case& c : cases) {
        TextPlace p;
        p.rect = {10, 20, 200, 30};
        p.insets = {4, 2, 6, 2};
        p.align = c.align;
        p.wrap = c.wrap;
        p.layout_width = 100;
        p.layout_height = 36;
        p.ink_min = c.ink_min;
        p.ink_max = c.ink_max;
        // The expected height of 18 comes from the layout's 36 pixels, not from this line height.
        p.line_height = 16.25f;
        p.scale = 2;
        EXPECT_EQ(flights::text_box(p).ink, c.want) << c.what;
    }
    // A text taller than its box is cut to the box; one wider than its content to the content.
    TextPlace tight;
    tight.rect = {0, 0, 40, 10};
    // At scale 2 this layout is 100 × 20 points, larger than the 40 × 10 rectangle both ways, so
    // one comparison checks both cuts.
    tight.layout_width = 200;
    tight.layout_height = 40;
    tight.ink_min = 0;
    tight.ink_max = 200;
    tight.scale = 2;
    EXPECT_EQ(flights::text_box(tight).ink, (Box{0, 0, 40, 10}));
}

text::el_text::TextStyle sized(float size) {
    text::el_text::TextStyle s;
    s.size = size;
    return s;
}

// The rows and the header show the same string, so their glyph counts are equal as well. Its 13
// characters include one space, which draws nothing: a title is 12 glyphs.
const std::string TITLE = "Spanish verbs";

// A 400 × 300 window: a 40-point header, empty until `open`, above a list of rows, each a
// title in a 24-point row.
struct Window : ::testing::Test {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    bool open = false;
    int rows = 2;
    text::TextAlign align = text::TextAlign::Start;
    // Differs from the rows' font size, which makes a flight drop the old rendering early. The
    // reduced-motion test sets 13 instead and sees both renderings at a half midway.
    float header_size = 20;

    // Reads the fields afresh on each build, so a test changes a field and then builds. The keys
    // make up the paths and selectors the tests use, such as "root/list/r0/title" and "r0/title".
    El view() const {
        El header = el::col().key("header").width(400).height(40);
        if (open)
            header = std::move(header).child(el::text(TITLE).key("title").font(sized(header_size)));
        El list = el::col().key("list").width(400).height(200).overflow(layout::Overflow::Clip,
                                                                        layout::Overflow::Scroll);
        // The zero flex factors hold each row at 24 points however many there are. Two rows take
        // 48 of the list's 200 points; twenty take 480, which lets the list scroll.
        for (int k = 0; k < rows; ++k)
            list = std::move(list).child(el::row()
                                             .key("r" + std::to_string(k))
                                             .width(400)
                                             .height(24)
                                             .flex(0, 0, el::Dimension::points(24))
                                             .child(el::text(TITLE).key("title").width(300).align(align)));
        return el::col().key("root").width(400).height(300).child(std::move(header)).child(std::move(list));
    }
    void build() {
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
    }
    // The clock moves by the same step the frame is given, so the two agree. A step of 0 paints
    // the new state before any time has passed, which is how the tests see a flight at its start.
    void frame(double dt) {
        rt.time += dt;
        finish::finish_frame(rt, dt);
    }
    void shown() {
        build();
        frame(0);
    }
    // What a handler does: asks for the flights, then changes the state the view reads.
    void ask(const std::function<void(el_tx::Tx&)>& requests) {
        // Call this after a painted frame and before the state changes: a flight's starting box
        // and glyphs are taken from what is on screen now, and the next build may remove or move
        // the departing text.
        el_tx::Tx tx;
        requests(tx);
        flights::launch_text_flights(rt, tx);
        EXPECT_TRUE(tx.flights.empty() && tx.travels.empty()) << "the requests are taken";
    }
    std::size_t index(std::string_view path) const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path.view() == path)
                return i;
        // Records the failure and lets the test run on with node 0, so a wrong path shows up as
        // this message followed by failed comparisons.
        ADD_FAILURE() << "no node " << path;
        return 0;
    }
    // Screen boxes are looked up by node position, so a build must be followed by a frame before
    // this is read.
    std::array<float, 4> screen(std::string_view path) const { return rt.paint.screen[index(path)]; }
    // Counts the glyphs drawn by flights along with those of the nodes. At rest with two rows and
    // a closed header, half of the count is one title.
    std::size_t glyphs() const {
        return static_cast<std::size_t>(
            std::count_if(rt.paint.instances.begin(), rt.paint.instances.end(),
                          [](const render::Instance& i) { return i.kind() == render::GLYPH; }));
    }
};

// Asks for a flight and a travel-in with the same selectors, as the two are judged separately: a
// text that may not fly, being secret or out of view, still gives a place to travel in from, while
// no match or no text yields neither.
TEST_F(Window, RequestsWithNothingToCarryStartNoFlight) {
    struct Case {
        const char* what;
        std::string departure;
        std::function<void(Window&)> setup;
        std::size_t flights, travels;
    };
    const Case cases[] = {
        {"a text in view flies", "r0/title", nullptr, 1, 1},
        {"a selector that matches nothing", "nothing", nullptr, 0, 0},
        {"an element without text", "r0", nullptr, 0, 0},
        {"a secret text flies not, but its travel-in stands", "r0/title",
         [](Window& w) { w.rt.nodes[w.index("root/list/r0/title")].text.make_mut().secure = true; }, 0, 1},
        {"a text scrolled out of its list flies not, but its travel-in stands", "r0/title",
         [](Window& w) {
             w.rows = 20;
             w.shown();
             // Creates the list's scroll state, without which the lookup by stamp below would
             // throw. Scrolled by 100, row 0 spans −60 to −36 in the window, wholly above the
             // list's top at 40; the frame then paints it there.
             scroll::keep_scroll_states(w.rt);
             w.rt.scroll.states.at(w.rt.nodes[w.index("root/list")].stamp).y = 100;
             w.frame(0);
         },
         0, 1},
    };
    for (const Case& c : cases) {
        Window& w = *this;
        // All cases share one window, so what the last one queued must go before counting. The
        // scroll offset is not reset, which is why the scrolled case stands last.
        w.rt.flights.texts.clear();
        w.rt.flights.travel_ins.clear();
        w.rows = 2;
        w.shown();
        if (c.setup)
            c.setup(w);
        w.ask([&](el_tx::Tx& tx) {
            tx.fly_text(c.departure, "header/title");
            tx.travel_in(c.departure, "header/title");
        });
        EXPECT_EQ(w.rt.flights.texts.size(), c.flights) << c.what;
        EXPECT_EQ(w.rt.flights.travel_ins.size(), c.travels) << c.what;
    }
}

TEST_F(Window, TheFirstMatchDepartsFromItsTextsLeftEdge) {
    // Set before the first build. In a start-aligned row the text's left edge and the node's would
    // coincide, and the test could not tell them apart.
    align = text::TextAlign::Centre;
    shown();
    ask([](el_tx::Tx& tx) { tx.fly_text("title", "header/title"); });
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    const flight::TextFlight& f = rt.flights.texts[0];
    const auto row = screen("root/list/r0/title");
    EXPECT_EQ(f.from.y, row[1]) << "the first row's, not the second's";
    // Centred in its 300 points: it starts as far from the left as it ends from the right.
    EXPECT_GT(f.from.x, 50);
    EXPECT_NEAR(f.from.x - row[0], row[0] + row[2] - (f.from.x + f.from.w), 1.0f);
    EXPECT_EQ(f.instances.size(), TITLE.size() - 1) << "one glyph a letter, none for the space";
    for (const render::Instance& g : f.instances)
        EXPECT_GE(g.rect.x, f.from.x - 1) << "the glyphs were captured where they were drawn";
}

// Follows the glyph count through the flight. It stays at three titles throughout: two rows plus
// the captured glyphs, then the incoming ones, then the header's own. Four would mean the header's
// title was painted alongside its flight.
TEST_F(Window, ATitleFliesIntoTheHeaderWithoutItsOwnTextAndLands) {
    shown();
    const std::size_t title = glyphs() / 2;
    ask([](el_tx::Tx& tx) { tx.fly_text("r1/title", "header/title"); });
    // The header opens only after the request, so the flight is captured while its landing does
    // not exist yet; the build supplies it.
    open = true;
    build();
    frame(0);
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    const flight::TextFlight& f = rt.flights.texts[0];
    EXPECT_EQ(f.current.y, screen("root/list/r1/title")[1]) << "it starts in its row";
    EXPECT_EQ(f.alphas_now.out, 1.0f);
    EXPECT_EQ(f.alphas_now.in, 0.0f);
    EXPECT_EQ(glyphs(), 3 * title) << "the rows' titles and the captured one; the header's waits";
    EXPECT_TRUE(rt.anim.bits & anim::TEXT_FLIGHT);

    // Part way the header's own glyphs come in along the box, the captured ones going.
    frame(0.1);
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    EXPECT_GT(rt.flights.texts[0].current.y, 0);
    EXPECT_LT(rt.flights.texts[0].current.y, screen("root/list/r1/title")[1]);
    EXPECT_EQ(rt.flights.texts[0].alphas_now.out, 0.0f)
        << "the size changes: the old rendering is gone early";
    EXPECT_GT(rt.flights.texts[0].alphas_now.in, 0.0f);
    EXPECT_EQ(glyphs(), 3 * title) << "the rows' titles and the incoming one";

    int frames = 0;
    // The limit of 120 frames ends the loop if the flight never lands, and the check after it then
    // fails.
    while (!rt.flights.texts.empty() && frames < 120) {
        frame(1.0 / 60);
        ++frames;
    }
    EXPECT_LT(frames, 60) << "landed within a second";
    EXPECT_FALSE(rt.anim.bits & anim::TEXT_FLIGHT);
    // One more frame is painted after the one that removed the flight, and the header's title is
    // counted there.
    frame(1.0 / 60);
    EXPECT_EQ(glyphs(), 3 * title) << "the header paints its own title again";
}

TEST_F(Window, TheImageOfACapturedColourGlyphKeepsItsAtlasPlaceWhileTheFlightRuns) {
    shown();
    ask([](el_tx::Tx& tx) { tx.fly_text("r1/title", "header/title"); });
    open = true;
    build();
    frame(0);
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    // A colour glyph among the captured ones, its image a whole atlas page: nothing else in the
    // window draws an image, so only the flight still uses that page.
    const auto page_image = [](std::uint8_t fill) {
        // The fill byte marks whose image a page holds: 7 for the flight's, 9 for the later one.
        // Reading a byte back shows whether the page was overwritten.
        pixels::Pixels p = pixels::Pixels::make();
        p.set(1024, 1024, std::vector<std::uint8_t>(std::size_t{1024} * 1024 * 4, fill));
        return p;
    };
    const pixels::Pixels emoji = page_image(7);
    const auto placed = rt.images.place(emoji, 1024, 1024);
    ASSERT_TRUE(placed);
    render::Instance captured;
    captured.rect = {0, 0, 20, 20};
    // The instance refers to its image by page number and by its place on that page, not by the
    // pixels. If the page were given away, the flight would draw another image.
    captured.params = render::F4{float(placed->page), float(render::IMAGE), 0, 1};
    captured.uv = render::F4{float(placed->x), float(placed->y), 1024, 1024};
    rt.flights.texts[0].instances.push_back(captured);
    // These frames take 0.05 seconds, short enough for the flight to be still under way, while the
    // flight alone refers to the page.
    for (int i = 0; i < 3; ++i)
        frame(1.0 / 60);
    ASSERT_EQ(rt.flights.texts.size(), 1u) << "still flying";
    // Another image as large comes to the screen: it must not take the flight's page.
    const auto other = rt.images.place(page_image(9), 1024, 1024);
    ASSERT_TRUE(other);
    EXPECT_NE(other->page, placed->page);
    EXPECT_EQ(rt.images.pages()[placed->page].bytes[0], 7) << "what the flight draws is still there";
}

TEST_F(Window, ReducedMotionJumpsAndCrossFadesForAFractionOfASecond) {
    rt.options.reduced_motion = true;
    header_size = 13;
    shown();
    ask([](el_tx::Tx& tx) { tx.fly_text("r0/title", "header/title"); });
    open = true;
    build();
    frame(0);
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    const auto header = screen("root/header/title");
    EXPECT_EQ(rt.flights.texts[0].current.y, header[1]) << "at its landing from the first frame";
    // Half of the fade: both renderings stand at 0.5 after 0.075 seconds, and the second such step
    // completes 0.15 and removes the flight.
    frame(0.075);
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    EXPECT_FLOAT_EQ(rt.flights.texts[0].alphas_now.out, 0.5f);
    EXPECT_FLOAT_EQ(rt.flights.texts[0].alphas_now.in, 0.5f);
    frame(0.075);
    EXPECT_TRUE(rt.flights.texts.empty());
}

TEST_F(Window, AFlightWhoseLandingVanishedIsDroppedUndrawn) {
    shown();
    ask([](el_tx::Tx& tx) { tx.fly_text("r0/title", "header/title"); });
    open = true;
    build();
    frame(0);
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    // Takes away the landing after the flight has found it, unlike a request whose landing has yet
    // to be built.
    open = false;
    build();
    frame(1.0 / 60);
    EXPECT_TRUE(rt.flights.texts.empty());
    // Taken from the frame that dropped the flight and compared with the next, which has no flight
    // to draw. Equal counts show that the first drew none either.
    const std::size_t drawn = rt.paint.instances.size();
    frame(1.0 / 60);
    EXPECT_EQ(rt.paint.instances.size(), drawn) << "the frame that dropped it drew none of it";
    // A fresh start drops flights too.
    ask([](el_tx::Tx& tx) { tx.fly_text("r0/title", "r1/title"); });
    ASSERT_EQ(rt.flights.texts.size(), 1u);
    el_tx::Tx fresh;
    fresh.reset = true;
    // Both ends still exist here, so the reset alone ends the flight, and it does so in the build,
    // before a frame is painted.
    place::measure(rt, fresh, [&](cx::Cx&) { return view(); });
    EXPECT_TRUE(rt.flights.texts.empty());
}

TEST_F(Window, AColourGlyphTheImageAtlasCannotPlaceIsLeftOutAndTheRestDraw) {
    // Two plain glyphs around a colour glyph whose image the text system no longer holds.
    text::glyph_cache::GlyphQuad first, colour, last;
    first.x = 2;
    colour.x = 10;
    last.x = 18;
    for (auto* q : {&first, &colour, &last}) {
        q->y = 4;
        q->w = 6;
        q->h = 8;
    }
    colour.image = 99;
    // Offset 2 falls within the red span from 2 up to 3, so this glyph takes the span's colour
    // while the first keeps the black passed as the base colour.
    last.text_offset = 2;
    text::el_text::TextSpan red;
    red.start = 2;
    red.end = 3;
    red.color = el::Color{1, 0, 0, 1};
    std::vector<render::Instance> out;
    flights::glyph_instances(rt, std::array{first, colour, last}, el::Color{0, 0, 0, 1}, std::array{red},
                             out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].rect.x, 2.0f);
    EXPECT_EQ(out[1].rect.x, 18.0f);
    EXPECT_EQ(out[0].kind(), 2);
    EXPECT_EQ(out[1].kind(), 2);
    EXPECT_EQ(out[0].fill, (render::F4{0, 0, 0, 1}));
    EXPECT_EQ(out[1].fill, (render::F4{1, 0, 0, 1})) << "a span keeps its own colour";
}

} // namespace
