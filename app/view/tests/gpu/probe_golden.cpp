/*
 * Turns a list of app-probe commands into one picture and compares it with the reviewed one. The
 * commands go through a file in a temporary folder, which must outlive the comparison because the
 * picture is written there too.
 */
#include "app/view/tests/gpu/probe_golden.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace kestrin_desktop::view::testing {

namespace fs = std::filesystem;
namespace png = quarn::testing;

void expect_golden(const std::string& name, std::vector<std::string> commands, int width, int height) {
    base::test_support::TempDir dir;
    const fs::path picture = dir.path / (name + ".png");
    // Goes last, so the picture shows the state that all the caller's commands have led to.
    commands.push_back(R"({"png":{"path":")" + picture.string() + R"(","width":)" + std::to_string(width) +
                       R"(,"height":)" + std::to_string(height) + "}}");
    const fs::path input = dir.path / "commands.jsonl";
    {
        // The inner block closes the stream, so the file is complete before the probe reads it.
        std::ofstream out(input);
        for (const auto& c : commands)
            out << c << '\n';
    }
    const std::string cmd = std::string("'") + KESTRIN_APP_PROBE + "' < '" + input.string() + "' > '" +
                            (dir.path / "out.jsonl").string() + "'";
    // A failed run returns here, before any picture is looked for.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    expect_matches_golden(name, picture.string());
}

void expect_matches_golden(const std::string& name, const std::string& picture) {
    auto actual = png::read_png(picture, png::Channels::Rgba);
    ASSERT_TRUE(actual) << name << ": no picture: " << actual.error().message;
    png::expect_matches_golden(name, actual->view(), {GOLDEN_DIR, ACTUAL_DIR});
}

} // namespace kestrin_desktop::view::testing
