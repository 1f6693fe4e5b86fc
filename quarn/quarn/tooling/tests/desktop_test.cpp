// The run's desktop from its options: a backdrop's size read from its header alone, whatever
// the image's format, the size it gives the default display, and the messages a bad backdrop
// or script ends with.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/json/read.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/png_head.hpp"
#include "quarn/quarn/testing/death.hpp"
#include "quarn/quarn/tooling/desktop.hpp"

namespace {

using namespace quarn::tooling;
namespace fs = std::filesystem;

// A header is enough here, because the display's size is taken from it without decoding pixels.
std::string png_head(std::uint32_t w, std::uint32_t h) {
    auto b = base::test_support::png_head(w, h);
    return {b.begin(), b.end()};
}

// A scratch directory that lives as long as the object. The process id in its name keeps test
// processes running side by side from deleting each other's files.
struct Files {
    fs::path dir = fs::temp_directory_path() / ("quarn-desktop-test-" + std::to_string(::getpid()));
    Files() { fs::create_directories(dir); }
    ~Files() { fs::remove_all(dir); }
    std::string put(const std::string& name, const std::string& bytes) {
        base::test_support::write_file(dir / name, bytes);
        return (dir / name).string();
    }
};

TEST(Desktop, TheBackdropSizesTheDefaultDisplayUnlessASizeIsGiven) {
    Files f;
    const std::string backdrop = f.put("backdrop.png", png_head(3000, 2000));
    // Any format the backdrop's decoder reads: a binary PNM header of 1200 × 900 pixels.
    const std::string pnm = f.put("backdrop.ppm", "P6\n1200 900\n255\n");
    struct Case {
        std::vector<std::string> argv;
        double width, height, scale;
    };
    // A display's size in points is the pixel size divided by the scale: 3000 x 2000 gives 1500 x
    // 1000 at 2 and 750 x 500 at 4. Without a backdrop the pixels are 1920 x 1080. With a
    // backdrop, --size replaces the derived size and is taken as points, undivided.
    const Case cases[] = {
        {{}, 960, 540, 2},
        {{"--scale", "1"}, 1920, 1080, 1},
        {{"--desktop", backdrop}, 1500, 1000, 2},
        {{"--desktop", backdrop, "--scale", "4"}, 750, 500, 4},
        {{"--desktop", backdrop, "--size", "800x600"}, 800, 600, 2},
        {{"--desktop", pnm}, 600, 450, 2},
        {{"--size", "800x600"}, 960, 540, 2}, // a window size alone sizes no display
    };
    for (const Case& c : cases) {
        const auto d = desktop(args::Args::parse_from(c.argv), nullptr);
        // Stops before primary() is read from a list of another length.
        ASSERT_EQ(d.list().size(), 1u);
        const auto& p = d.primary();
        EXPECT_EQ(p.width, c.width) << c.argv.size();
        EXPECT_EQ(p.height, c.height) << c.argv.size();
        EXPECT_EQ(p.scale, c.scale) << c.argv.size();
    }
}

TEST(Desktop, ABadBackdropOrScriptEndsTheRun) {
    Files f;
    const std::string text = f.put("notes.png", "just text, no image here");
    // A height of 0 is refused with the same message as a file that is no image.
    const std::string empty = f.put("empty.png", png_head(640, 0));
    const std::string missing = (f.dir / "missing.png").string();
    // Must outlive the cases, which keep a pointer to the parsed value.
    const auto script = base::json::parse(R"({"displays": []})");
    struct Case {
        std::vector<std::string> argv;
        const base::json::Value* script;
        std::string err;
    };
    // The contents decide, not the .png ending. With --size given, even a missing backdrop goes
    // unnoticed, since its header is not needed for the size.
    const Case cases[] = {
        {{"--desktop", text}, nullptr, text + ": unknown image type\n"},
        {{"--desktop", empty}, nullptr, empty + ": unknown image type\n"},
        {{"--desktop", missing}, nullptr, missing + ": No such file or directory\n"},
        {{"--desktop", missing, "--size", "800x600"}, nullptr, ""}, // the backdrop is not needed
        {{}, &*script, "script: \"displays\" is empty\n"},
    };
    for (const Case& c : cases) {
        // A bad option ends the process, so the call runs in a child whose status and error text
        // come back in Death.
        const Death d = run_child([&] { (void)desktop(args::Args::parse_from(c.argv), c.script); });
        // An empty message stands for a run that succeeds, so status 0 is expected there and 2
        // elsewhere.
        EXPECT_EQ(d.status, c.err.empty() ? 0 : 2) << c.err;
        EXPECT_EQ(d.err, c.err);
    }
}

} // namespace
