/*
 * Checks how values for a font's hidden variation axes are derived from its named instances.
 * Instances become points along the weight axis, values_at reads the hidden values at a requested
 * weight, and changed_settings keeps those that differ from the defaults. The last test runs the
 * whole path on font files.
 */
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/hidden_axes.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include "quarn/quarn/text/tests/font_fixture.hpp"

namespace quarn::text::hidden_axes {
namespace {

using settings::tag;

// Each axis has a tag, a default and a hidden flag. Instance rows below list coordinates in this
// order, and HIDDEN holds indices into it.
const std::vector<Axis> AXES = {{tag("wght"), 400, false}, {tag("wdth"), 0, false}, {tag("HIDE"), 0, true}};
const std::vector<std::size_t> HIDDEN = {2};

TEST(HiddenAxes, InterpolatesBetweenNamedInstances) {
    const std::vector<std::vector<float>> inst = {{400, 0, 10}, {700, 0, 20}};
    const auto points = matching_weight_points(AXES, 0, HIDDEN, inst);
    // 550 is halfway from 400 to 700, so 10 and 20 give 15. Weights outside that span take the
    // nearest end's value.
    for (auto [w, v] : {std::pair{550.0f, 15.0f}, {300.0f, 10.0f}, {900.0f, 20.0f}})
        EXPECT_EQ(values_at(points, AXES, HIDDEN, w), std::vector<float>{v}) << w;
}

TEST(HiddenAxes, EqualWeightsSortByDistanceFromTheDefaults) {
    // The default is 0, so 5 beats 30 although it is listed second.
    const std::vector<std::vector<float>> inst = {{400, 0, 30}, {400, 0, 5}, {700, 0, 20}};
    EXPECT_EQ(values_at(matching_weight_points(AXES, 0, HIDDEN, inst), AXES, HIDDEN, 400),
              std::vector<float>{5});
}

TEST(HiddenAxes, InstancesOffTheirDefaultsMatchOnlyWithinTolerance) {
    // Exactly 0.001 off the default doesn't match; a little less does.
    const std::vector<std::vector<float>> inst = {{400, 0.001f, 10}, {700, 0.0009f, 20}};
    EXPECT_EQ(matching_weight_points(AXES, 0, HIDDEN, inst).size(), 1u);
    const std::vector<std::vector<float>> off = {{400, 1, 10}};
    EXPECT_TRUE(matching_weight_points(AXES, 0, HIDDEN, off).empty());
    EXPECT_EQ(all_weight_points(0, HIDDEN, off).size(), 1u);
    // A value within 0.001 of the default is no setting.
    EXPECT_TRUE(changed_settings(AXES, HIDDEN, std::vector<float>{0.0009f}).empty());
    // The bound itself already counts as a change.
    EXPECT_EQ(changed_settings(AXES, HIDDEN, std::vector<float>{0.001f}).size(), 1u);
    // The weight axis, index 0, is left out even when flagged hidden.
    EXPECT_TRUE(hidden_indices(std::vector<Axis>{{tag("wght"), 400, true}}, 0).empty());
}

TEST(HiddenAxes, ReadsAFontsHiddenAxis) {
    const auto data = quarn::testing::fonts::font_file(test::fixture("hidden_axis.ttf"));
    // READONLY mode makes no copy, so data must outlive both blob and face.
    hb_blob_t* blob =
        hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    EXPECT_EQ(hidden_axis_settings(face, 550), (std::vector<settings::Variation>{{tag("HIDE"), 15}}));
    EXPECT_EQ(hidden_axis_settings(face, 100), (std::vector<settings::Variation>{{tag("HIDE"), 10}}));
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    const auto plain = quarn::testing::fonts::font_file(test::fixture("tracked.ttf"));
    blob = hb_blob_create(reinterpret_cast<const char*>(plain.data()), static_cast<unsigned>(plain.size()),
                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face = hb_face_create(blob, 0);
    EXPECT_TRUE(hidden_axis_settings(face, 550).empty());
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

} // namespace
} // namespace quarn::text::hidden_axes
