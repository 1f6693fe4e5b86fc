/*
 * Writes a window's runtime as one pretty-printed JSON object: the clocks and options, the
 * elements in node order, the viewport. The order of the writer calls is the order of the members,
 * so a new member has to be added at its sorted place. Values are read straight from the runtime,
 * whose last painted frame gives the boxes and opacities.
 */
#include "quarn/quarn/tooling/run/tree.hpp"

#include <cmath>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace quarn::tooling {

namespace {

// Halves round away from zero: 1.256 to two places is 125.6, then 126, then 1.26.
double round_to(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

// Widened to double before rounding, so a float's 0.1 is written as 0.1 and not as 0.10000000149.
void rect(base::json::Writer& w, const std::array<float, 4>& r) {
    w.begin_array();
    for (float v : r)
        w.number(round_to(double(v), 2));
    w.end_array();
}

// A text the element shows, unless it is a secret: secure fields and secure texts never
// leave the runtime.
bool shows_text(const runtime::Node& n) {
    if (!n.text || n.input)
        return false;
    return !(n.settings && n.settings->secure);
}

} // namespace

// Members are written in ascending byte order of their names.
std::string tree_text(const runtime::RuntimeCore& rt, double t, const std::optional<std::string>& placed) {
    std::string out;
    // The writer appends to out, which is why out is declared first.
    base::json::Writer w(out, base::json::Layout::Pretty);
    w.begin_object();
    w.member("anim", rt.scene_time);
    w.member("animating", rt.another_frame);
    w.member("dark_system", rt.options.dark);
    w.key("elements");
    w.begin_array();
    const auto& paint = rt.paint;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const runtime::Node& n = rt.nodes[i];
        w.begin_object();
        if (n.key)
            w.member("key", *n.key);
        const float opacity = i < paint.opacity.size() ? paint.opacity[i] : 1.0f;
        w.member("opacity", double(std::round(opacity * 1000.0f) / 1000.0f));
        w.member("path", n.path.view());
        w.key("rect");
        rect(w, i < paint.screen.size() ? paint.screen[i] : n.rect);
        w.member("role", std::string_view(n.role));
        if (shows_text(n))
            w.member("text", n.text->content.view());
        w.end_object();
    }
    w.end_array();
    if (placed) {
        // A placement that doesn't parse is left out, and the rest of the document is still
        // written.
        if (auto v = base::json::parse(*placed)) {
            w.key("placed");
            w.value(*v);
        }
    }
    w.member("reduced_motion", rt.options.reduced_motion);
    w.member("scale", double(rt.pixel_scale));
    w.member("t", t);
    w.member("time_scale", double(rt.time_scale));
    if (rt.records.title.pending)
        w.member("title", *rt.records.title.pending);
    w.key("viewport");
    w.begin_array();
    w.number(double(rt.viewport[0]));
    w.number(double(rt.viewport[1]));
    w.end_array();
    w.key("warnings");
    w.begin_array();
    w.end_array();
    w.end_object();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace quarn::tooling
