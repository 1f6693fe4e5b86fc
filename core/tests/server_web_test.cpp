// What the core keeps of web access: the token and the settings file.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/test_support/temp_dir.hpp"
#include "core/server/web.hpp"

namespace fs = std::filesystem;
using base::test_support::TempDir;
using namespace kestrin_core::server;

namespace {

// The digits run 0-9 and then letters without I, so 10010, which is 18, gives J. The last case
// splits into 11111, 00001 and 111, or 31, 1 and 7: the short tail keeps its own value, where
// padding it to 11100 would give 28, a W.
TEST(WebToken, Base32OfBitTexts) {
    struct Case {
        std::string_view bits;
        std::string_view out;
    };
    const Case cases[] = {
        {"", ""},
        {"00000", "0"},
        {"11111", "Z"},
        {"01010", "A"},
        {"10010", "J"},       // I is skipped
        {"0000111111", "1Z"}, // groups of five, first digit most significant
        {"1", "1"},           // a short last group counts the digits it has
        {"11", "3"},
        {"00001x1y1", "15"}, // anything but a 1 is zero: x1y1 reads 0101
        {"1111100001111", "Z17"},
    };
    for (const auto& c : cases) {
        // The start text shows that base32_bits appends and keeps what out already held; empty
        // bits must add nothing.
        std::string out = "pre";
        web::base32_bits(c.bits, out);
        EXPECT_EQ(out, "pre" + std::string(c.out)) << c.bits;
    }
}

TEST(WebToken, NewTokensAreLongRandomAndOfTheAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto token = web::new_token();
        ASSERT_TRUE(token.ok());
        // Three characters of prefix and 32 digits of five bits each, room for 160 bits.
        ASSERT_EQ(token->size(), 35u);
        EXPECT_EQ(token->substr(0, 3), "kw_");
        EXPECT_EQ(token->find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 3), std::string::npos)
            << *token;
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(WebConfig, SavedSettingsReadBackAndOnlyTheirOwnerCanReadThem) {
    TempDir home;
    EXPECT_FALSE(web::load_config(home.path));
    web::Config config{true, "127.0.0.1", 9000, "kw_0123456789ABCDEFGHJKMNPQRSTVWX"};
    ASSERT_TRUE(web::save_config(home.path, config).ok());
    EXPECT_EQ(web::load_config(home.path), config);
    struct stat st;
    ASSERT_EQ(::stat((home.path / "web.json").c_str(), &st), 0);
    // The mask drops the file type bits. The file holds the token, so group and others get no
    // access at all.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WebConfig, AFileThatIsntTheSettingsRecordReadsAsNone) {
    TempDir home;
    const std::string texts[] = {
        "",
        "not json",
        "[]",
        R"({"enabled":true,"bind":"0.0.0.0","port":8787})",
        R"({"enabled":true,"bind":"0.0.0.0","port":70000,"token":"t"})",
        R"({"enabled":"yes","bind":"0.0.0.0","port":8787,"token":"t"})",
    };
    for (const auto& text : texts) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before load_config reads it; opening it again cuts off the previous case's text.
        std::ofstream(home.path / "web.json") << text;
        EXPECT_FALSE(web::load_config(home.path)) << text;
    }
}

} // namespace
