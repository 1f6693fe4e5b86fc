// Where the tool looks for the desktop program: KESTRIN_APP, then beside the tool, then the
// build tree's sibling "app" folder, then PATH in order; only regular files count.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cli/connect.hpp"
#include "cli/tests/tool_fixture.hpp"

namespace {

using kestrin::AppSearch;
using kestrin::find_app;
using kestrin_test::TempDir;
namespace fs = std::filesystem;

TEST(FindApp, TakesTheFirstRegularFileInSearchOrder) {
    TempDir tmp;
    const fs::path root = tmp.path;
    auto write_file = [](const fs::path& file, std::string_view text) {
        fs::create_directories(file.parent_path());
        kestrin_test::write_file(file, text);
    };
    const std::string app(kestrin::APP_NAME);
    // bin/ holds the tool; build/app/ is the build tree's sibling folder; p1..p3 are on PATH.
    write_file(root / "build" / "app" / app, "x");
    write_file(root / "p2" / app, "x");
    write_file(root / "p3" / app, "x");
    fs::create_directories(root / "p1" / app); // a folder of that name is no program
    write_file(root / "bin" / "only-the-tool", "x");
    write_file(root / "named", "x");

    struct Case {
        const char* what;
        AppSearch search;
        std::optional<fs::path> found; // none: no_app
    };
    const std::string path =
        (root / "p1").string() + ":" + (root / "p2").string() + ":" + (root / "p3").string();
    const Case cases[] = {
        {"KESTRIN_APP wins",
         {(root / "named").string(), path, root / "build" / "bin" / "kestrin"},
         root / "named"},
        {"beside the tool before PATH",
         {std::nullopt, path, root / "build" / "app" / "kestrin"},
         root / "build" / "app" / app},
        {"sibling app folder before PATH",
         {std::nullopt, path, root / "build" / "bin" / "kestrin"},
         root / "build" / "app" / app},
        {"PATH in order, folders skipped", {std::nullopt, path, root / "bin" / "kestrin"}, root / "p2" / app},
        {"an empty KESTRIN_APP is unset", {"", path, std::nullopt}, root / "p2" / app},
        {"nothing anywhere", {std::nullopt, (root / "p1").string(), root / "bin" / "kestrin"}, std::nullopt},
        {"no PATH and no tool", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = find_app(c.search);
        if (c.found) {
            ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
            EXPECT_EQ(*got, *c.found) << c.what;
        } else {
            ASSERT_FALSE(got.ok()) << c.what;
            EXPECT_EQ(got.error().code, base::Code::NoApp) << c.what;
        }
    }
    // A KESTRIN_APP that isn't a file is refused, not passed over.
    auto missing = find_app({(root / "absent").string(), path, std::nullopt});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, base::Code::NoApp);
    EXPECT_NE(missing.error().message.find("KESTRIN_APP"), std::string::npos);
}

} // namespace
