/*
 * Checks the way from a CSS font family list to font files: directories are scanned into a table
 * of keyed files, lists are parsed into named and generic entries, ui-monospace is expanded to
 * system names, and the table is searched by key patterns. The scan tests build real directory
 * trees in a temporary directory; the others work on values in memory.
 */
#include "quarn/quarn/text/families.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "base/test_support/temp_dir.hpp"

namespace quarn::text::families {
namespace {

namespace fs = std::filesystem;

using base::test_support::TempDir;

// The parent directories come first, since opening a stream doesn't create them. The content is no
// font at all, so the scan has to judge files by name.
void touch(const TempDir& d, const fs::path& rel) {
    fs::create_directories((d.path / rel).parent_path());
    std::ofstream(d.path / rel) << "x";
}

TEST(SystemFontTable, KeysAndExtensions) {
    TempDir d;
    for (const char* name : {"Helvetica Neue.TTC", "notes.txt", "font.woff", "X.OTC", "sub/Menlo.ttf"})
        touch(d, name);
    const std::vector<std::string> roots = {d.path.string()};
    std::vector<std::string> keys;
    for (const auto& f : system_font_files(roots))
        keys.push_back(f.key);
    // Keys are the file name alone, lower-cased, without spaces or dots: Helvetica Neue.TTC gives
    // helveticaneuettc, and sub/ leaves no trace in menlottf.
    EXPECT_EQ(keys, (std::vector<std::string>{"helveticaneuettc", "xotc", "menlottf"}));
}

TEST(SystemFontTable, LinkedDirectoriesAreReadOnceAndMissingRootsGiveNothing) {
    TempDir d;
    touch(d, "real/A.ttf");
    fs::create_directory_symlink(d.path / "real", d.path / "link1");
    fs::create_directory_symlink(d.path / "real", d.path / "link2");
    // Points back to the root, so a walk that didn't remember visited directories would go round
    // in circles.
    fs::create_directory_symlink(d.path, d.path / "real" / "loop");
    const std::vector<std::string> roots = {d.path.string(), d.path.string()};
    EXPECT_EQ(system_font_files(roots).size(), 1u);
    const std::vector<std::string> missing = {"/nonexistent/one", "/nonexistent/two"};
    EXPECT_TRUE(system_font_files(missing).empty());
}

TEST(FamilyLists, ParsesNamesGenericsAndSkipsBadEntries) {
    struct Case {
        std::string_view list;
        std::vector<FamilyEntry> want;
    };
    // Quotes turn a generic word into a plain name, as with 'serif'. An unclosed quote swallows
    // the rest of the list, which is why system-ui yields nothing; empty entries and names
    // starting with a digit are dropped. Generic words match in either case, as MATH shows.
    const Case cases[] = {
        {"Inter", {FamilyEntry::named("Inter")}},
        {"\"SF Mono\", Menlo Regular,monospace",
         {FamilyEntry::named("SF Mono"), FamilyEntry::named("Menlo Regular"),
          FamilyEntry::of(Generic::Monospace)}},
        {"'serif', serif", {FamilyEntry::named("serif"), FamilyEntry::of(Generic::Serif)}},
        {", 12px, \"open, system-ui", {}},
        {"  ", {}},
        {"Emoji One, emoji, MATH",
         {FamilyEntry::named("Emoji One"), FamilyEntry::of(Generic::Emoji), FamilyEntry::of(Generic::Math)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_css_families(c.list), c.want) << c.list;
}

TEST(FamilyLists, UiMonospaceExpandsToTheSystemMonoNames) {
    const std::vector<std::string> mono = {"SF Mono", "Menlo"};
    // Starts false so that the true below can only come from the call, which met ui-monospace in
    // the list.
    bool flag = false;
    EXPECT_EQ(family_list_entries("ui-monospace, serif", mono, flag),
              (std::vector<FamilyEntry>{FamilyEntry::named("SF Mono"), FamilyEntry::named("Menlo"),
                                        FamilyEntry::of(Generic::Serif)}));
    EXPECT_TRUE(flag);
    std::vector<FamilyEntry> plain;
    append_css_families(plain, "ui-monospace, serif");
    EXPECT_EQ(plain, (std::vector<FamilyEntry>{FamilyEntry::of(Generic::UiMonospace),
                                               FamilyEntry::of(Generic::Serif)}));
    // With no system mono font, only generics remain, so the sans list follows.
    EXPECT_EQ(resolve_family_list("ui-monospace", {}, "Inter, sans-serif"),
              (std::vector<FamilyEntry>{FamilyEntry::named("Inter"), FamilyEntry::of(Generic::SansSerif)}));
    EXPECT_TRUE(names_ui_monospace("a, ui-monospace"));
    EXPECT_FALSE(names_ui_monospace("'ui-monospace'"));
}

TEST(SystemFontSearch, FirstPatternFirstThenTableOrder) {
    const std::vector<SystemFontFile> table = {
        {"menlottc", "/a/Menlo.ttc"}, {"sfnsttf", "/a/SFNS.ttf"}, {"sfnsitalicttf", "/a/SFNSItalic.ttf"},
        {"other", "/a/other"},        {"sfnsttf", "/b/SFNS.ttf"},
    };
    using namespace std::string_view_literals;
    // Part of a key is enough: menlo finds menlottc. Results follow the patterns, so Menlo comes
    // last although it is first in the table, and the two sfnsttf files keep their table order.
    const std::array patterns = {"sfnsttf"sv, "sfnsitalic"sv, "menlo"sv};
    EXPECT_EQ(find_system_files(table, patterns),
              (std::vector<std::string>{"/a/SFNS.ttf", "/b/SFNS.ttf", "/a/SFNSItalic.ttf", "/a/Menlo.ttc"}));
    EXPECT_TRUE(find_system_files(table, {}).empty());
}

} // namespace
} // namespace quarn::text::families
