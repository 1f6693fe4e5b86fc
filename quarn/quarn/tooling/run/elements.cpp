#include "quarn/quarn/tooling/run/elements.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/motion/store/typed.hpp"

namespace quarn::tooling {

namespace {

// The motion store's keys of the hover and press amounts the box mixes its colours by.
constexpr quarn_motion::store::PropKey HOVER = 73;
constexpr quarn_motion::store::PropKey PRESS = 74;
// How far a drawn box may sit from its layout box and still be at rest (points).
constexpr float AT_REST = 0.01f;

float amount(const runtime::RuntimeCore& rt, std::uint64_t id, quarn_motion::store::PropKey key) {
    const auto v = quarn_motion::store::typed::current_f32(rt.scene.store, id, key);
    return v ? std::clamp(*v, 0.0f, 1.0f) : 0.0f;
}

// Under reduced motion loops stand at their start, all but a sequence: it has played to its
// end at once, and that is where it shows.
bool still_loop(const runtime::RuntimeCore& rt, const runtime::Node& n) {
    return rt.scene.reduced_motion() &&
           !(n.settings && n.settings->looping &&
             n.settings->looping->pattern.kind == quarn_motion::looping::LoopKind::Sequence);
}

} // namespace

std::string color_hex(const el::Color& c) {
    std::string hex = c.hex();
    if (hex.size() == 9 && hex.ends_with("ff"))
        hex.resize(7);
    return hex;
}

void element_records(const runtime::RuntimeCore& rt, std::vector<ElementRecord>& out, Detail detail) {
    out.clear();
    out.reserve(rt.nodes.size());
    const auto& paint = rt.paint;
    const float s = rt.pixel_scale > 0 ? rt.pixel_scale : 1.0f;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const runtime::Node& n = rt.nodes[i];
        ElementRecord& r = out.emplace_back();
        r.path = n.path.view();
        if (n.key)
            r.key = *n.key;
        r.role = n.role;
        if (n.parent && *n.parent < i)
            r.parent = std::size_t(*n.parent);

        // The layout box, corners to x, y, width, height.
        const std::array<float, 4> layout{n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]};
        r.rect = i < paint.screen.size() ? paint.screen[i] : layout;
        r.target = r.rect;
        const std::optional<quarn_motion::scene::Pose> pose = rt.scene.presented(n.stamp);
        if (pose) {
            // The pose placed as the paint pass places it (the ancestors' scales and scroll
            // offsets), before its snap to device pixels, so motion reads smoothly.
            const runtime::NodePaint above =
                n.parent && *n.parent < paint.nodes.size() ? paint.nodes[*n.parent] : runtime::NodePaint{};
            const float ax = pose->anchor_x * s, ay = pose->anchor_y * s;
            const float shift_x = above.scale_x * (ax - ax * pose->scale_x) + above.shift_x;
            const float shift_y = above.scale_y * (ay - ay * pose->scale_y) + above.shift_y;
            const float scale_x = above.scale_x * pose->scale_x, scale_y = above.scale_y * pose->scale_y;
            const float x0 = pose->rect.x * s * scale_x + shift_x;
            const float y0 = pose->rect.y * s * scale_y + shift_y;
            const float x1 = (pose->rect.x + pose->rect.width) * s * scale_x + shift_x;
            const float y1 = (pose->rect.y + pose->rect.height) * s * scale_y + shift_y;
            r.rect = {x0 / s, y0 / s, (x1 - x0) / s, (y1 - y0) / s};
            // Layout's box goes where the drawn one went, so the two differ only by the motion.
            const std::array<float, 4> drawn{pose->rect.x, pose->rect.y, pose->rect.width, pose->rect.height};
            for (int k = 0; k < 4; ++k) {
                const float d = layout[k] - drawn[k];
                r.target[k] = r.rect[k] + d;
                r.moving = r.moving || std::fabs(d) > AT_REST;
            }
            r.scale = std::max(pose->scale_x, pose->scale_y);
            r.blur = pose->blur;
            r.exiting = pose->phase == 2;
        }
        if (r.parent)
            r.exiting = r.exiting || out[*r.parent].exiting;

        // The clip in force is the parent's; pixels, corners. A travelling element is drawn
        // above every clip.
        r.visible = r.rect;
        const bool launched = std::find(rt.launched.begin(), rt.launched.end(), n.stamp) != rt.launched.end();
        if (!launched && n.parent && *n.parent < paint.nodes.size() && i < paint.screen.size()) {
            const render::F4& c = paint.nodes[*n.parent].clip;
            const float x0 = std::max(r.rect[0], c.x / s), y0 = std::max(r.rect[1], c.y / s);
            const float x1 = std::min(r.rect[0] + r.rect[2], c.z / s);
            const float y1 = std::min(r.rect[1] + r.rect[3], c.w / s);
            r.visible = {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
        }
        r.opacity = i < paint.opacity.size() ? paint.opacity[i] : (pose ? pose->opacity : 1.0f);
        if (detail == Detail::Motion)
            continue;
        r.hover = amount(rt, n.stamp, HOVER);
        r.press = amount(rt, n.stamp, PRESS);

        r.focusable = n.focus && n.focus->focusable;
        r.focused = rt.focus.key && *rt.focus.key == r.path;
        r.focus_visible = r.focused && rt.focus.visible;
        r.inert = n.flags.inert != 0;
        r.secure = (n.settings && n.settings->secure) || (n.text && n.text->secure);
        r.drag_out = rt.press.pending_drag_out && n.key && rt.press.pending_drag_out->key == *n.key;
        if (n.settings) {
            if (n.settings->label)
                r.label = *n.settings->label;
            if (n.settings->tooltip)
                r.help = *n.settings->tooltip;
        }
        if (n.text) {
            if (!n.input && !r.secure)
                r.text = n.text->content.view();
            r.color = color_hex(n.text->color);
        }
        r.fill = color_hex(n.paint.fill);
        if (const auto loop = rt.loop_clocks.loops.find(n.stamp); loop != rt.loop_clocks.loops.end())
            r.loop_phase = still_loop(rt, n) ? 0.0 : loop->second.phase(rt.scene_time);
    }
    // Text a flight lands on is shown by the flight until it lands: where its box is now, as
    // far faded in as it is, at its own size.
    for (const flight::TextFlight& f : rt.text_flights) {
        const auto landing = std::find_if(out.begin(), out.end(),
                                          [&](const ElementRecord& r) { return f.lands(r.path, r.key); });
        if (landing == out.end())
            continue;
        const flight::Box b = f.current;
        landing->rect = {b.x, b.y, b.w, b.h};
        const float x0 = std::max(b.x, f.clip.x), y0 = std::max(b.y, f.clip.y);
        landing->visible = {x0, y0, std::max(std::min(b.x + b.w, f.clip.z) - x0, 0.0f),
                            std::max(std::min(b.y + b.h, f.clip.w) - y0, 0.0f)};
        landing->opacity = f.alphas_now.in;
        landing->scale = 1;
        landing->blur = 0;
        landing->moving = landing->revealing = true;
    }
}

} // namespace quarn::tooling
