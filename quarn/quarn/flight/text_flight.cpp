/*
 * Computes the geometry and opacity of a text moving from one box to another. `launch` stores the
 * captured instances and starts a curve from 0 to 1; `measure` turns that curve's value into the
 * box `current`, and `alphas` turns the same value into two opacities. `settle_and_snap` aligns a
 * box to the pixel grid, and `transformed` maps a captured instance into a box, using clip data
 * that `clipped` can prepare once per text. Under reduced motion the curve is bypassed for a
 * linear share of the elapsed time.
 */
#include "quarn/quarn/flight/text_flight.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/render/num.hpp"

namespace quarn::flight {

namespace num = render::num;
using quarn_motion::layer::Layer;

Sampled sample_curve(const Progress& p, double t) {
    const float offset = p.curve.sample(t).offset;
    return {p.target + offset, offset};
}

void retarget_curve(Progress& p, float target, float duration, float bounce, double t) {
    if (target == p.target)
        return;
    // Exactly this pair selects the instant kind; a duration merely near it makes a spring.
    const bool instant = bounce == 0.0f && duration == 1e-6f;
    p.kind = instant ? 3 : 0;
    p.duration = duration;
    p.bounce = bounce;
    const quarn_motion::layer::Sample now = p.curve.sample(t);
    const Layer layer = instant ? Layer::none() : Layer::spring(duration, bounce);
    // The lane's value is target plus offset, so the new offset is the old value minus the new
    // target, which avoids a jump. From a value of 0 toward a target of 1 the curve starts at
    // offset -1.
    p.curve = layer.start(t, p.target + now.offset - target, now.velocity, REST_POSITION, REST_VELOCITY);
    p.target = target;
}

Alphas cross_fade(float p, bool reduced, bool resized) {
    if (reduced)
        return {1.0f - p, p};
    // At p = 0.25 the old size is gone while the new one is at (0.25 - 0.1) / 0.3 = 0.5.
    if (resized)
        return {num::clamp(1.0f - 4.0f * p, 0.0f, 1.0f), num::clamp((p - 0.1f) / 0.3f, 0.0f, 1.0f)};
    // Here the two overlap: at p = 0.2 the old text is at 0.5 and the new one at 0.4.
    return {num::clamp(1.0f - p / 0.4f, 0.0f, 1.0f), num::clamp(2.0f * p, 0.0f, 1.0f)};
}

namespace {

double reduced_share(double start, double t) { return std::clamp((t - start) / REDUCED_SECONDS, 0.0, 1.0); }

} // namespace

TextFlight TextFlight::launch(std::string departure, std::string landing, Box from, F4 from_clip,
                              std::vector<Instance> instances, float scale, double start) {
    TextFlight f;
    f.departure = std::move(departure);
    f.landing = std::move(landing);
    f.instances = std::move(instances);
    f.scale = scale;
    f.start = start;
    f.from = from;
    f.from_clip = from_clip;
    f.target = from;
    f.current = from;
    f.clip = from_clip;
    retarget_curve(f.travel, 1.0f, FLIGHT_SECONDS, 0.0f, start);
    return f;
}

bool TextFlight::departs(std::string_view path, std::optional<std::string_view> key) const {
    return selects(departure, path, key);
}

bool TextFlight::lands(std::string_view path, std::optional<std::string_view> key) const {
    return selects(landing, path, key);
}

float TextFlight::progress(bool reduced, double t) const {
    if (reduced)
        return static_cast<float>(reduced_share(start, t));
    return num::clamp(sample_curve(travel, t).value, 0.0f, 1.0f);
}

bool TextFlight::measure(Box landing_box, bool reduced, double t) {
    target = landing_box;
    if (reduced) {
        current = landing_box;
        return reduced_share(start, t) >= REDUCED_DONE;
    }
    const float p = progress(false, t);
    current = {from.x + (landing_box.x - from.x) * p, from.y + (landing_box.y - from.y) * p,
               from.w + (landing_box.w - from.w) * p, from.h + (landing_box.h - from.h) * p};
    const std::optional<double> e = end();
    return !e || t >= *e;
}

Alphas TextFlight::alphas(Box landing_box, bool reduced, double t) const {
    return cross_fade(progress(reduced, t), reduced, std::fabs(landing_box.h - from.h) > 2.0f);
}

std::optional<double> TextFlight::end() const {
    if (travel.curve.is_empty())
        return std::nullopt;
    return travel.curve.end;
}

namespace {

// Rounds to the grid of 1/64 device pixel, halves away from zero.
float snap(float v, float grid) { return std::round(v * grid) / grid; }

} // namespace

Box settle_and_snap(Box current, Box target, float pixel_scale) {
    // The floor keeps `e` and the grid finite for a zero scale.
    const float s = num::max(pixel_scale, 1e-4f);
    const float e = 1.0f / (64.0f * s);
    if (std::fabs(current.w - target.w) <= e)
        current.w = target.w;
    if (std::fabs(current.h - target.h) <= e)
        current.h = target.h;
    const float grid = 64.0f * s;
    // Edges are rounded, not sizes, so boxes that share an edge still share it afterwards.
    const float x0 = snap(current.x, grid), x1 = snap(current.x + current.w, grid);
    const float y0 = snap(current.y, grid), y1 = snap(current.y + current.h, grid);
    return {x0, y0, x1 - x0, y1 - y0};
}

Clipped clipped(F4 clip, F4 fades, float scale) {
    Clipped c;
    c.clip = F4{clip.x * scale, clip.y * scale, clip.z * scale, clip.w * scale};
    c.fade = render::pack_fade(F4{fades.x * scale, fades.y * scale, fades.z * scale, fades.w * scale}, c.clip,
                               c.clip);
    return c;
}

Instance transformed(Instance inst, Box from, Box current, const Clipped& clip, float scale, float alpha) {
    const float q = current.w / num::max(from.w, 0.01f);
    // The captured size has to be saved before `rect` is scaled below; a nonzero `uv.z` is left as
    // it is.
    if (inst.kind() == render::GLYPH && inst.uv.z == 0.0f) {
        inst.uv.z = inst.rect.z;
        inst.uv.w = inst.rect.w;
    }
    // At scale 2, a `rect.x` of 40 is point 20, which is 10 past a `from.x` of 10; with q = 1.5
    // and `current.x` = 100 it lands at 2 * (100 + 15) = 230.
    inst.rect.x = scale * (current.x + (inst.rect.x / scale - from.x) * q);
    // The width ratio serves both axes, so glyphs keep their proportions.
    inst.rect.y = scale * (current.y + (inst.rect.y / scale - from.y) * q);
    inst.rect.z *= q;
    inst.rect.w *= q;
    inst.fill = F4{inst.fill.x * alpha, inst.fill.y * alpha, inst.fill.z * alpha, inst.fill.w * alpha};
    inst.clip = clip.clip;
    inst.fade = clip.fade;
    return inst;
}

Instance transformed(Instance inst, Box from, Box current, F4 clip, F4 fades, float scale, float alpha) {
    return transformed(inst, from, current, clipped(clip, fades, scale), scale, alpha);
}

std::uint32_t pinned_pages(std::span<const TextFlight> flights) {
    std::uint32_t mask = 0;
    for (const TextFlight& f : flights)
        for (const Instance& i : f.instances)
            if (i.kind() == render::GLYPH)
                mask |= 1u << std::min(num::to_u32(i.params.z), 31u);
    return mask;
}

} // namespace quarn::flight
