#pragma once
// An element's rarely used paint settings, in one shared record created by the first builder
// that needs it and copied before a change while shared.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/rc.hpp"
#include "quarn/motion/layer.hpp"
#include "quarn/motion/transition.hpp"
#include "quarn/quarn/color/color.hpp"
#include "quarn/quarn/el/el_effect.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/text/icon.hpp"

namespace quarn::el {

using color::Color;
using quarn_motion::layer::MotionSpec;
using quarn_motion::transition::Transition;

struct Shadow {
    float x = 0.0f;
    float y = 0.0f;
    float blur = 0.0f;
    float spread = 0.0f;
    Color color;
    bool inset = false;
    bool operator==(const Shadow&) const = default;
};

struct Outline {
    Color color;
    float width = 0.0f;
    float offset = 0.0f;
    bool operator==(const Outline&) const = default;
};

struct GradientStop {
    float position = 0.0f;
    Color color;
    bool operator==(const GradientStop&) const = default;
};

// Stops of the renderer's radial and angled gradients, with their settings.
struct GradientStops {
    std::vector<GradientStop> stops;
    std::array<std::uint8_t, 16> settings{};
    std::array<std::uint8_t, 8> more{};
    bool operator==(const GradientStops&) const = default;
};

// A shared RGBA image: its pixels and its atlas entry.
struct ImageRef {
    std::shared_ptr<const void> pixels;
    std::shared_ptr<const void> entry;
    std::uint64_t version = 0;
    std::uint32_t width = 0; // pixels
    std::uint32_t height = 0;
    bool operator==(const ImageRef&) const = default;
};

struct MotionPair {
    MotionSpec enter;
    MotionSpec exit;
};

// How a native surface's picture fits its element's rect: inside it, covering it (cropped), or
// no surface at all.
enum class SurfaceFit : std::uint8_t { Inside = 0, Cover = 1, None = 2 };
std::ostream& operator<<(std::ostream& out, SurfaceFit fit);

struct Visuals {
    std::optional<std::uint64_t> head; // a cache root's content value
    bool cache_root = false;           // see `El::cache_layer`
    std::vector<Shadow> shadows;
    std::optional<float> clip_radius;
    std::shared_ptr<const void> source; // a live pixel source
    std::optional<el_effect::EffectSlot> effect;
    std::optional<MotionSpec> opacity_motion;
    const text::icon::Icon* icon = nullptr;
    Color icon_tint{0, 0, 0, 0};
    std::optional<std::pair<Color, Color>> gradient; // vertical: top, bottom
    std::optional<GradientStops> stops;
    base::Rc<std::vector<std::uint8_t>> shared_a;
    std::optional<ImageRef> image;
    base::Rc<std::vector<std::uint8_t>> shared_b;
    base::Rc<MotionPair> motion_pair;
    std::optional<MotionSpec> offset_motion;
    std::optional<MotionSpec> scale_motion;
    std::optional<MotionSpec> rotation_motion;
    std::optional<Transition> child_exit;
    std::optional<Color> border_gradient_end;
    std::optional<std::pair<float, float>> border_dash;
    std::optional<std::array<float, 4>> fade_edges;
    std::optional<std::array<float, 4>> clip_corners;
    std::optional<Outline> outline;
    std::optional<std::pair<float, float>> group_opacity;
    std::optional<Color> group_color;
    bool hover_target = false; // see `El::hover_target`
    // Children fading in or out are composited together, added rather than laid over each
    // other, so a crossfade between two of them never dips in the middle.
    bool fades_children = false;
    float enter_delay = 0.0f; // seconds an entering element waits before it starts to show
    // A surface material (0 none, else its kind): without a fill of its own the element is
    // the appearance's translucent grey, and it casts the window's material shadow.
    std::uint8_t material = 0;
    float backdrop_blur = 0.0f; // points; what lies behind the element shows blurred
    // A native surface shown over the element's rect, and how its picture fits.
    std::optional<quarn::native_surface::NativeSurface> video_surface;
    SurfaceFit surface_fit = SurfaceFit::None;
};

} // namespace quarn::el
