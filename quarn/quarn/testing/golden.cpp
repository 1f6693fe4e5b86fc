/*
 * Turns a picture comparison into a GoogleTest result, so the caller gets no return value. Update
 * mode writes the golden and returns before anything is compared.
 */
#include "quarn/quarn/testing/golden.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace quarn::testing {

void expect_matches_golden(const std::string& name, const ImageView& picture, const GoldenPlaces& at) {
    const std::string golden = at.golden_dir + "/" + name + ".png";
    const char* update = std::getenv("QUARN_UPDATE_GOLDENS");
    if (update && std::strcmp(update, "1") == 0) {
        const auto written = write_png(golden, picture);
        EXPECT_TRUE(written) << name << ": " << written.error().message;
        return;
    }
    const auto c = compare_with_png(picture, golden, at.tolerance);
    if (!c) {
        ADD_FAILURE() << name << ": " << c.error().message;
        return;
    }
    // Multiplies in size_t before dividing, which rounds down: at 1 per thousand, 40 × 25 pixels
    // allow 1 and 999 pixels allow none.
    const std::size_t allowed = std::size_t{picture.width} * picture.height * at.allowed_per_thousand / 1000;
    if (c->differing <= allowed)
        return;
    // Write results are dropped on purpose: the mismatch below is reported even when these
    // pictures can't be saved.
    const std::string out = at.actual_dir + "/" + name;
    (void)write_png(out + ".actual.png", picture);
    (void)write_png(out + ".diff.png", {picture.width, picture.height, Channels::Rgba, c->picture});
    ADD_FAILURE() << name << ": " << c->differing << " pixels differ by more than " << at.tolerance
                  << "/255 (at most " << allowed << " may; by up to " << c->largest << "/255); see " << out
                  << ".actual.png and .diff.png";
}

} // namespace quarn::testing
