#pragma once
// Hidden axes of variable fonts: the values the font's own named instances give them at a
// weight, so an arbitrary weight looks like the font's nearest designed instances.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/text/settings.hpp"

struct hb_face_t;

namespace quarn::text::hidden_axes {

struct Axis {
    std::uint32_t tag = 0;
    float default_value = 0.0f;
    bool hidden = false;
};

struct WeightPoint {
    float weight = 0.0f;
    std::vector<float> values; // on the hidden axes, in hidden-index order
};

std::vector<Axis> collect_axes(hb_face_t* face);
std::vector<std::size_t> hidden_indices(std::span<const Axis> axes, std::size_t weight_index);
// Only instances with one coordinate per axis.
std::vector<std::vector<float>> instance_coordinates(hb_face_t* face, std::size_t axis_count);
std::vector<WeightPoint> matching_weight_points(std::span<const Axis> axes, std::size_t weight_index,
                                                std::span<const std::size_t> hidden,
                                                std::span<const std::vector<float>> instances);
std::vector<WeightPoint> all_weight_points(std::size_t weight_index, std::span<const std::size_t> hidden,
                                           std::span<const std::vector<float>> instances);
std::vector<settings::Variation> changed_settings(std::span<const Axis> axes,
                                                  std::span<const std::size_t> hidden,
                                                  std::span<const float> values);

// Sorts stably by weight, then by distance of the hidden values from the axis defaults,
// drops repeated weights, and interpolates the hidden values at `weight`.
std::vector<float> values_at(std::vector<WeightPoint> points, std::span<const Axis> axes,
                             std::span<const std::size_t> hidden, float weight);

// The settings a face's hidden axes need at a weight; empty for a face without `wght`, without
// hidden axes, or that can't be read.
std::vector<settings::Variation> hidden_axis_settings(hb_face_t* face, float weight);

} // namespace quarn::text::hidden_axes
