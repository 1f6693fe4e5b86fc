#pragma once
// What the frame tests on a virtual clock share: a 400 × 300 window at pixel scale 1 on the
// standard test fonts, built from a view and stepped frame by frame, with lookups by key.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace quarn::runtime::finish::test {

struct ClockedWindow {
    ClockedWindow() : rt(text(), 400, 300, 1) {}
    static std::unique_ptr<text::text_system::TextSystem> text() {
        return quarn::testing::fonts::standard_text_system();
    }
    RuntimeCore rt;

    // Measures and applies the view; `fresh` builds it as a fresh start.
    void build(const std::function<el::El()>& view, bool fresh = false) {
        el_tx::Tx tx;
        tx.reset = fresh;
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
    }
    // One frame after `dt` seconds on the runtime clock.
    void frame(double dt) {
        rt.time += dt;
        finish::finish_frame(rt, dt);
    }
    // Frames of `dt` until the clock has moved by `span`.
    void run(double span, double dt = 1.0 / 60) {
        for (int i = 0; i < static_cast<int>(std::lround(span / dt)); ++i)
            frame(dt);
    }
    std::vector<int> kinds() const {
        std::vector<int> out;
        for (const render::Instance& i : rt.paint.instances)
            out.push_back(i.kind());
        return out;
    }
    std::size_t index(std::string_view key) const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].key && *rt.nodes[i].key == key)
                return i;
        ADD_FAILURE() << "no node " << key;
        return 0;
    }
    std::uint64_t id(std::string_view key) const { return rt.nodes[index(key)].stamp; }
};

} // namespace quarn::runtime::finish::test
