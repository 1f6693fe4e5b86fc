// The playground's column widths kept in the preferences file only while they differ from
// their defaults, and the switch that hides the playground.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/test_support/files.hpp"
#include "quarn/quarn/playground/setup/setup.hpp"

namespace widths_test {

namespace fs = std::filesystem;
using namespace quarn::playground;

// QUARN_PREFS_DIR points at a folder of this test's own while it lives.
struct PrefsDir {
    fs::path dir = fs::temp_directory_path() / ("quarn-playground-prefs-" + std::to_string(::getpid()));
    PrefsDir() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("QUARN_PREFS_DIR", dir.c_str(), 1);
    }
    ~PrefsDir() {
        ::unsetenv("QUARN_PREFS_DIR");
        fs::remove_all(dir);
    }
    fs::path file() const { return dir / "demo" / "prefs.json"; }
};

TEST(Widths, OnlyWidthsAwayFromTheirDefaultsAreStored) {
    PrefsDir prefs;
    const widths::Widths w = widths::Widths::prefs("demo");
    (*w.saver)(200.3f, 264);
    EXPECT_FALSE(fs::exists(prefs.file())) << "nothing to store: nothing written";
    EXPECT_EQ(w.loader().sidebar, 200);

    (*w.saver)(210, 264);
    const std::string text = base::test_support::read_file(prefs.file());
    EXPECT_NE(text.find("\"playground_sidebar_w\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"playground_side_w\""), std::string::npos) << text;
    quarn::playground_controls::widths::Pair loaded = w.loader();
    EXPECT_EQ(loaded.sidebar, 210);
    EXPECT_EQ(loaded.side, 264);

    // Back to the default removes the key again; other keys of the file stay.
    base::test_support::write_file(
        prefs.file(), R"({"other": 1, "playground_sidebar_w": 210, "playground_side_w": "wide"})");
    EXPECT_EQ(w.loader().side, 264) << "a value that is no number counts as absent";
    (*w.saver)(199.6f, 300);
    const std::string after = base::test_support::read_file(prefs.file());
    EXPECT_EQ(after.find("\"playground_sidebar_w\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"other\""), std::string::npos) << after;
    loaded = w.loader();
    EXPECT_EQ(loaded.sidebar, 200);
    EXPECT_EQ(loaded.side, 300);
}

TEST(Widths, OnlyAZeroHidesThePlayground) {
    struct Case {
        const char* value;
        bool hidden;
    };
    const Case cases[] = {{"0", true}, {"00", false}, {"false", false},
                          {"", false}, {"1", false},  {nullptr, false}};
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("QUARN_PLAYGROUND", c.value, 1);
        else
            ::unsetenv("QUARN_PLAYGROUND");
        EXPECT_EQ(hidden_by_env(), c.hidden) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("QUARN_PLAYGROUND");
}

} // namespace widths_test
