// A chat whose last message streams in, drawn on the GPU at four moments after the stream added
// words and compared with reviewed pictures (within 2/255 on 99.9 % of pixels): the new words
// fade in, the message's row grows toward its new height behind its last line, and the list,
// pinned to its bottom, keeps its end in view. QUARN_UPDATE_GOLDENS=1 rewrites the goldens.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::Dimension;
using el::El;

El bubble(std::string key, std::string words, Color fill, bool streams) {
    text::el_text::TextStyle style;
    style.size = 11;
    style.line_height = 14;
    El text = el::text(std::move(words)).font(style).color(Color{0.1f, 0.1f, 0.12f, 1}).wrap().width(148);
    if (streams)
        text = std::move(text).reveal(0);
    return el::col().key(std::move(key)).width(160).padding(6).radius(8).fill(fill).child(std::move(text));
}

TEST(ChatGolden, AStreamingMessageGrowsAsItsWordsFadeIn) {
    RuntimeCore rt(draw::golden::fonts(), 200, 150, 2);
    std::string streamed = "The queue is ready";
    const auto view = [&streamed](cx::Cx&) {
        const Color grey{0.88f, 0.89f, 0.91f, 1}, blue{0.78f, 0.87f, 1, 1};
        El rows = el::col()
                      .key("rows")
                      .width(180)
                      .padding(6)
                      .gap(6)
                      .growth(growth::GrowthSpec{})
                      .child(bubble("ask", "How many cards are due today?", grey, false))
                      .child(bubble("count", "Forty are due, twelve of them new.", blue, false))
                      .child(bubble("stream", streamed, blue, true));
        return el::col()
            .key("root")
            .padding(10)
            .fill(Color{1, 1, 1, 1})
            .child(el::col()
                       .key("chat")
                       .width(180)
                       .height(130)
                       .flex(0, 0, Dimension::points(130))
                       .fill(Color{0.97f, 0.97f, 0.98f, 1})
                       .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
                       .scroll_y(true)
                       .child(std::move(rows)));
    };
    el_tx::Tx tx;
    auto rebuild = [&] {
        place::measure(rt, tx, view);
        scroll::keep_scroll_states(rt);
        scroll::step_scroll(rt, 0);
    };
    auto frame = [&](double dt) {
        rt.time += dt;
        finish::finish_frame(rt, dt);
    };
    rebuild();
    for (int k = 0; k < 30; ++k)
        frame(1.0 / 60);

    // The stream adds words that wrap onto two more lines.
    streamed += " whenever you are, starting with the Spanish deck and its twelve new cards.";
    rebuild();
    const struct {
        int frames; // of 1/60 s since the words came
        const char* name;
    } moments[] = {{0, "chat_streaming_0"},
                   {6, "chat_streaming_100ms"},
                   {12, "chat_streaming_200ms"},
                   {24, "chat_streaming_400ms"}};
    render::Renderer renderer = draw::golden::renderer();
    int done = 0;
    for (const auto& m : moments) {
        if (m.frames == 0)
            frame(0);
        for (; done < m.frames; ++done)
            frame(1.0 / 60);
        SCOPED_TRACE(m.name);
        draw::golden::expect_golden(m.name, rt, renderer);
    }
}

} // namespace
