// Paint builders: the common settings held in the element itself, the rarer ones in its shared
// records (the hover and press colours and the border in the rarely set fields, the rest in the
// visual record).

#include <algorithm>
#include <cmath>
#include <ostream>

#include "quarn/quarn/el/el.hpp"

namespace quarn::el {

std::ostream& operator<<(std::ostream& out, SurfaceFit fit) {
    switch (fit) {
    case SurfaceFit::Inside:
        return out << "inside";
    case SurfaceFit::Cover:
        return out << "cover";
    case SurfaceFit::None:
        return out << "none";
    }
    // Every enumerator returns above, so only a number cast in from outside them gets here: 7
    // prints as "surface fit 7".
    return out << "surface fit " << int(fit);
}

El&& El::fill(Color c) && {
    fill_ = c;
    return self();
}

El&& El::radius(float r) && {
    radii = {r, r, r, r};
    return self();
}

El&& El::radius(std::array<float, 4> r) && {
    radii = r;
    return self();
}

El&& El::opacity(float o) && {
    opacity_ = o;
    return self();
}

El&& El::hover_color(Color c) && {
    cold_mut().hover_color_ = c;
    return self();
}

El&& El::press_color(Color c) && {
    cold_mut().press_color_ = c;
    return self();
}

// Shadows add up in call order; a second call keeps the first shadow.
El&& El::box_shadow(Shadow s) && {
    extras_mut().shadows.push_back(s);
    return self();
}

// A plain drop shadow, straight down by `y`, with no spread; like `box_shadow` it adds to those
// already there.
El&& El::shadow(Color c, float y, float blur) && {
    return std::move(*this).box_shadow({0, y, blur, 0, c, false});
}

El&& El::border(Color c, float width) && {
    ElCold& k = cold_mut();
    k.border_color = c;
    k.border_width = width;
    // A plain border replaces an earlier gradient one, so the end colour has to go. The check
    // keeps an element without a visual record from getting one just to clear a field.
    if (visuals)
        extras_mut().border_gradient_end.reset();
    return self();
}

El&& El::border_gradient(Color from, Color to, float width) && {
    ElCold& k = cold_mut();
    k.border_color = from;
    k.border_width = width;
    extras_mut().border_gradient_end = to;
    return self();
}

El&& El::border_dash(float dash, float gap) && {
    // Both lengths must be finite and above zero. `border_dash(4, 0)` therefore draws on no dash
    // at all: it clears an earlier one, or leaves an element without a visual record as it was.
    const auto valid = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (valid(dash) && valid(gap))
        extras_mut().border_dash = std::pair{dash, gap};
    else if (visuals)
        extras_mut().border_dash.reset();
    return self();
}

El&& El::outline(Color c, float width, float offset) && {
    extras_mut().outline = Outline{c, width, offset};
    return self();
}

El&& El::gradient(Color from, Color to) && {
    extras_mut().gradient = std::pair{from, to};
    return self();
}

El&& El::clip_rounded(float r) && {
    Visuals& v = extras_mut();
    v.clip_radius = std::max(r, 0.0f);
    // One radius for all corners replaces earlier separate ones. Both clip builders set both
    // fields, so the last call wins.
    v.clip_corners.reset();
    return self();
}

El&& El::clip_corners(std::array<float, 4> r) && {
    for (float& x : r)
        x = std::max(x, 0.0f);
    Visuals& v = extras_mut();
    v.clip_corners = r;
    // The single radius holds the largest corner: {4, 8, 0, -2} is stored as corners {4, 8, 0, 0}
    // and radius 8.
    v.clip_radius = *std::max_element(r.begin(), r.end());
    return self();
}

El&& El::clip_fade(std::array<float, 4> lengths) && {
    extras_mut().fade_edges = lengths;
    return self();
}

El&& El::clip_soft(float length) && { return std::move(*this).clip_fade({length, length, length, length}); }

El&& El::group_opacity(float rest, float hovered) && {
    extras_mut().group_opacity = std::pair{rest, hovered};
    return self();
}

El&& El::hover_target(bool on) && {
    // False is the default, so turning it off matters only where a record already exists.
    if (on || visuals)
        extras_mut().hover_target = on;
    return self();
}

El&& El::group_color(Color c) && {
    extras_mut().group_color = c;
    return self();
}

El&& El::fade_children_as_group() && {
    extras_mut().fades_children = true;
    return self();
}

El&& El::surface_material(std::uint8_t kind) && {
    if (kind != 0 || visuals)
        extras_mut().material = kind;
    return self();
}

El&& El::backdrop_blur(float radius) && {
    // The negated comparison also catches NaN, which a plain `radius <= 0` would let through;
    // infinity is caught by the second test.
    if (!(radius > 0) || !std::isfinite(radius))
        radius = 0;
    if (radius > 0 || visuals)
        extras_mut().backdrop_blur = radius;
    return self();
}

El&& El::video_surface(quarn::native_surface::NativeSurface surface, bool cover) && {
    Visuals& v = extras_mut();
    v.video_surface = std::move(surface);
    v.surface_fit = cover ? SurfaceFit::Cover : SurfaceFit::Inside;
    return self();
}

El&& El::cache_layer(std::optional<std::uint64_t> value) && {
    Visuals& v = extras_mut();
    // The element becomes a cache root even without a value; passing none also clears the value of
    // an earlier call.
    v.cache_root = true;
    v.head = value;
    return self();
}

El&& El::enter_delay(float seconds) && {
    if (!(seconds > 0) || !std::isfinite(seconds))
        seconds = 0;
    if (seconds > 0 || visuals)
        extras_mut().enter_delay = seconds;
    return self();
}

namespace {
void dim_tree(El& e, float amount) {
    e.expand_memo();
    e.opacity_ *= amount;
    for (El& c : e.children_)
        dim_tree(c, amount);
}
} // namespace

El&& El::dim(float amount) && {
    // NaN compares false both ways: treat it as no change rather than poison the subtree.
    const float a = amount < 0.0f ? 0.0f : (amount > 1.0f || std::isnan(amount) ? 1.0f : amount);
    // The amount is now within 0 to 1: 1.5 becomes 1 and -0.2 becomes 0. The walk happens once,
    // here, so children added afterwards aren't dimmed.
    dim_tree(*this, a);
    return self();
}

El&& El::offset_motion(const quarn_motion::layer::MotionSpec& m) && {
    extras_mut().offset_motion = m;
    return self();
}

El&& El::rotation_motion(const quarn_motion::layer::MotionSpec& m) && {
    extras_mut().rotation_motion = m;
    return self();
}

El&& El::motion_pair(const quarn_motion::layer::MotionSpec& enter,
                     const quarn_motion::layer::MotionSpec& exit) && {
    // Enter and exit are stored as one unit, so a later call replaces both.
    auto pair = base::make_rc<MotionPair>(MotionPair{enter, exit});
    extras_mut().motion_pair = std::move(pair);
    return self();
}

El&& El::child_exit(const quarn_motion::transition::Transition& t) && {
    extras_mut().child_exit = t;
    return self();
}

} // namespace quarn::el
