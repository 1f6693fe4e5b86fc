/*
 * Derives settings for a variable font's hidden axes at a requested weight from the coordinates of
 * its named instances. `hidden_axis_settings` drives the rest: it reads the axes, turns instances
 * into points of weight plus hidden values, interpolates between them and keeps the values that
 * differ from the defaults. Positions tie the steps together: coordinates are indexed by axis,
 * while a point's values follow the order of the hidden index list, so that same list must be
 * passed throughout.
 */
#include "quarn/quarn/text/hidden_axes.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/check.hpp"

namespace quarn::text::hidden_axes {

namespace {

// An absolute difference in axis units: instance matching treats anything smaller as equal to the
// default, and `changed_settings` emits nothing for it.
constexpr float TOLERANCE = 0.001f;

// IEEE total order for floats, so NaNs sort consistently.
std::int32_t total_key(float f) {
    std::int32_t i;
    static_assert(sizeof i == sizeof f);
    std::memcpy(&i, &f, sizeof i);
    // Non-negative floats keep their bits; for negative ones all bits but the sign flip, reversing
    // their order. So -2.0f (0xC0000000) becomes 0xBFFFFFFF, below -1.0f at 0xC07FFFFF.
    return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

// With coordinates {700, 100, 5}, weight index 0 and hidden {2}, the point is weight 700 with
// values {5}.
WeightPoint point_of(std::size_t weight_index, std::span<const std::size_t> hidden,
                     const std::vector<float>& c) {
    KESTRIN_ASSERT(weight_index < c.size(), "weight axis beyond the instance's coordinates");
    WeightPoint p{c[weight_index], {}};
    for (std::size_t h : hidden) {
        KESTRIN_ASSERT(h < c.size(), "hidden axis beyond the instance's coordinates");
        p.values.push_back(c[h]);
    }
    return p;
}

} // namespace

std::vector<Axis> collect_axes(hb_face_t* face) {
    const unsigned n = hb_ot_var_get_axis_count(face);
    std::vector<hb_ot_var_axis_info_t> infos(n);
    unsigned count = n;
    // `count` goes in as the capacity and comes back as the number written, so the loop below
    // trusts it rather than `n`.
    hb_ot_var_get_axis_infos(face, 0, &count, infos.data());
    std::vector<Axis> out;
    for (unsigned i = 0; i < count; ++i)
        out.push_back(
            {infos[i].tag, infos[i].default_value, (infos[i].flags & HB_OT_VAR_AXIS_FLAG_HIDDEN) != 0});
    return out;
}

// The weight axis is left out even when flagged hidden, since its value is the input to the
// interpolation.
std::vector<std::size_t> hidden_indices(std::span<const Axis> axes, std::size_t weight_index) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < axes.size(); ++i)
        if (axes[i].hidden && i != weight_index)
            out.push_back(i);
    return out;
}

std::vector<std::vector<float>> instance_coordinates(hb_face_t* face, std::size_t axis_count) {
    std::vector<std::vector<float>> out;
    const unsigned n = hb_ot_var_get_named_instance_count(face);
    for (unsigned i = 0; i < n; ++i) {
        unsigned count = hb_ot_var_named_instance_get_design_coords(face, i, nullptr, nullptr);
        // Later code indexes coordinates by axis position, and `point_of` asserts on a short list.
        if (count != axis_count)
            continue;
        std::vector<float> coords(count);
        hb_ot_var_named_instance_get_design_coords(face, i, &count, coords.data());
        out.push_back(std::move(coords));
    }
    return out;
}

std::vector<WeightPoint> matching_weight_points(std::span<const Axis> axes, std::size_t weight_index,
                                                std::span<const std::size_t> hidden,
                                                std::span<const std::vector<float>> instances) {
    std::vector<WeightPoint> out;
    for (const auto& c : instances) {
        bool at_defaults = true;
        for (std::size_t j = 0; j < axes.size() && at_defaults; ++j) {
            // Weight and hidden values are what the points record, so they may differ from their
            // defaults. With a visible width axis defaulting to 100, an instance at width 75 is
            // rejected whatever its weight.
            if (j == weight_index || axes[j].hidden)
                continue;
            at_defaults = j < c.size() && std::fabs(c[j] - axes[j].default_value) < TOLERANCE;
        }
        if (at_defaults)
            out.push_back(point_of(weight_index, hidden, c));
    }
    return out;
}

std::vector<WeightPoint> all_weight_points(std::size_t weight_index, std::span<const std::size_t> hidden,
                                           std::span<const std::vector<float>> instances) {
    std::vector<WeightPoint> out;
    for (const auto& c : instances)
        out.push_back(point_of(weight_index, hidden, c));
    return out;
}

std::vector<settings::Variation> changed_settings(std::span<const Axis> axes,
                                                  std::span<const std::size_t> hidden,
                                                  std::span<const float> values) {
    std::vector<settings::Variation> out;
    // Empty `values`, as `values_at` gives without points, produce no settings.
    for (std::size_t i = 0; i < hidden.size() && i < values.size(); ++i) {
        KESTRIN_ASSERT(hidden[i] < axes.size(), "hidden axis index out of range");
        const Axis& a = axes[hidden[i]];
        if (std::fabs(values[i] - a.default_value) >= TOLERANCE)
            out.push_back({a.tag, values[i]});
    }
    return out;
}

std::vector<float> values_at(std::vector<WeightPoint> points, std::span<const Axis> axes,
                             std::span<const std::size_t> hidden, float weight) {
    auto distance = [&](const WeightPoint& p) {
        float d = 0.0f;
        for (std::size_t i = 0; i < p.values.size() && i < hidden.size(); ++i)
            d += std::fabs(p.values[i] - axes[hidden[i]].default_value);
        return d;
    };
    std::stable_sort(points.begin(), points.end(), [&](const WeightPoint& a, const WeightPoint& b) {
        const auto ka = total_key(a.weight), kb = total_key(b.weight);
        if (ka != kb)
            return ka < kb;
        return total_key(distance(a)) < total_key(distance(b));
    });
    // `unique` keeps the first of each equal run, which the sort made the one nearest the
    // defaults. It also keeps the interpolation's divisor from being zero.
    points.erase(std::unique(points.begin(), points.end(),
                             [](const WeightPoint& a, const WeightPoint& b) { return a.weight == b.weight; }),
                 points.end());
    if (points.empty())
        return {};
    // Weights outside the instances' range take the end point's values; nothing is extrapolated.
    if (weight <= points.front().weight)
        return points.front().values;
    if (weight >= points.back().weight)
        return points.back().values;
    std::size_t i = 1;
    // The last point is heavier than `weight` by now, which ends the walk without a bounds check.
    while (points[i].weight < weight)
        ++i;
    const WeightPoint& a = points[i - 1];
    const WeightPoint& b = points[i];
    // Between 400 with value 10 and 700 with value 40, weight 500 gives t = 1/3 and value 20.
    const float t = (weight - a.weight) / (b.weight - a.weight);
    std::vector<float> out;
    for (std::size_t k = 0; k < a.values.size() && k < b.values.size(); ++k)
        out.push_back(a.values[k] + (b.values[k] - a.values[k]) * t);
    return out;
}

std::vector<settings::Variation> hidden_axis_settings(hb_face_t* face, float weight) {
    if (!face)
        return {};
    const std::vector<Axis> axes = collect_axes(face);
    const auto w = std::find_if(axes.begin(), axes.end(),
                                [](const Axis& a) { return a.tag == HB_OT_TAG_VAR_AXIS_WEIGHT; });
    if (w == axes.end())
        return {};
    const std::size_t weight_index = static_cast<std::size_t>(w - axes.begin());
    const std::vector<std::size_t> hidden = hidden_indices(axes, weight_index);
    if (hidden.empty())
        return {};
    const auto instances = instance_coordinates(face, axes.size());
    std::vector<WeightPoint> points = matching_weight_points(axes, weight_index, hidden, instances);
    // When no instance sits at the visible axes' defaults, all usable instances serve, even if
    // they differ in width or another visible axis.
    if (points.empty())
        points = all_weight_points(weight_index, hidden, instances);
    return changed_settings(axes, hidden, values_at(std::move(points), axes, hidden, weight));
}

} // namespace quarn::text::hidden_axes
