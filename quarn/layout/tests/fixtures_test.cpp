// Every fixture laid out by the engine matches the layout a browser gave it
// (scripts/layout-goldens): unrounded within 1/64 px, rounded exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json/read.hpp"
#include "base/test_support/files.hpp"
#include "quarn/layout/tests/probe/fixture.hpp"

namespace fs = std::filesystem;
using namespace quarn::layout;
using namespace quarn::layout::probe;

namespace {

using base::test_support::read_file;
using Json = base::json::Value;

// Collects the .json files in the fixtures directory. Directory iteration has no defined order, so
// the paths are sorted to make runs and their failure output repeatable.
std::vector<fs::path> fixtures() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(LAYOUT_FIXTURES) / "fixtures"))
        if (e.path().extension() == ".json")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The first place where the engine's layout and the golden differ, or "".
std::string compare(const Tree& tree, NodeId id, const Json& golden, bool rounded, const std::string& path) {
    const Layout& l = rounded ? tree.rounded_layout(id) : tree.unrounded_layout(id);
    // Unrounded values may be off by 1/64 px plus a little float slack, 0.015725 in all; rounded
    // values must be equal.
    const float tolerance = rounded ? 0.0f : 1.0f / 64 + 1e-4f;
    const std::pair<const char*, float> fields[] = {
        {"x", l.x}, {"y", l.y}, {"width", l.size.width}, {"height", l.size.height}};
    for (const auto& [key, value] : fields) {
        const double want = *golden.find(key)->as_f64();
        // The path grows by child index on the way down, so a wrong width in the third child of
        // the root's first child is reported at "root/0/2.width".
        if (std::fabs(value - want) > tolerance)
            return path + "." + key + ": engine " + std::to_string(value) + ", browser " +
                   std::to_string(want);
    }
    const auto children = tree.children(id);
    const base::json::Array& golden_children = *golden.find("children")->as_array();
    // Checked before the loop, which pairs children by index and would otherwise run past the
    // shorter list.
    if (children.size() != golden_children.size())
        return path + ": child counts differ";
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::string d =
            compare(tree, children[i], golden_children[i], rounded, path + "/" + std::to_string(i));
        // The first difference ends the walk, so a parent's own fields are reported before those
        // of its descendants.
        if (!d.empty())
            return d;
    }
    return "";
}

std::unique_ptr<Document> load(const fs::path& p) {
    auto doc = read_document(read_file(p));
    EXPECT_TRUE(doc.ok()) << p;
    return std::move(*doc);
}

} // namespace

TEST(LayoutFixtures, MatchBrowserGoldens) {
    const auto paths = fixtures();
    // Without a lower bound, a wrong or nearly empty fixture directory would pass with little or
    // nothing compared.
    ASSERT_GE(paths.size(), 60u);
    for (const fs::path& p : paths) {
        // Going up twice from fixtures/a.json gives the common directory, so its golden is
        // goldens/a.json.
        const auto golden =
            base::json::parse(read_file(p.parent_path().parent_path() / "goldens" / p.filename()));
        ASSERT_TRUE(golden.ok()) << p.filename() << ": no golden";
        auto doc = load(p);
        // One compute fills both the unrounded and the rounded layout that are compared below.
        doc->compute();
        EXPECT_EQ(compare(doc->tree, doc->root, *golden->find("unrounded"), false, "root"), "")
            << p.filename();
        EXPECT_EQ(compare(doc->tree, doc->root, *golden->find("rounded"), true, "root"), "") << p.filename();
    }
}

// Relaying out after a leaf is marked dirty gives the same layout as the first compute:
// the caches kept along the clean paths are valid.
TEST(LayoutFixtures, RelayoutAfterDirtyLeafIsUnchanged) {
    for (const fs::path& p : fixtures()) {
        auto doc = load(p);
        doc->compute();
        const std::string before = doc->dump(false);
        // Follows the last child at each level down to a node without children; for a lone root
        // that is the root itself.
        NodeId leaf = doc->root;
        while (!doc->tree.children(leaf).empty())
            leaf = doc->tree.children(leaf).back();
        doc->tree.mark_dirty(leaf);
        doc->compute();
        // The dumps are compared as text, so the match has to be exact, with no tolerance.
        EXPECT_EQ(doc->dump(false), before) << p.filename();
        EXPECT_FALSE(doc->tree.dirty(doc->root)) << p.filename();
    }
}
