// The span rules over real code installed on this machine: Python's library, shell scripts,
// YAML, CSS, HTML, SVG, JavaScript, JSON, SQL and Go files under /usr, this repository's own
// sources under every brace language, and `git log -p` of the repository as a diff. Whatever
// is absent is skipped.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_support/run.hpp"
#include "quarn/kit/syntax/tests/scan/invariants.hpp"

namespace quarn_kit::syntax::scan {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FILES_PER_KIND = 20;

// The first 40,000 bytes: past the 32 KiB that are highlighted, so the cut is exercised too.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(40000, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Up to FILES_PER_KIND regular files below `roots` whose names end in one of `suffixes`, or,
// with no suffixes, whose first line names `shebang`.
std::vector<fs::path> find_files(std::initializer_list<const char*> roots,
                                 std::initializer_list<const char*> suffixes, std::string_view shebang = {}) {
    std::vector<fs::path> found;
    for (const char* root : roots) {
        std::error_code ec;
        auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
        // A bounded walk: rare kinds don't cost a visit of the whole tree.
        std::size_t visits = 0;
        for (; !ec && it != fs::recursive_directory_iterator() && found.size() < FILES_PER_KIND &&
               ++visits < 20000;
             it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_symlink(type_ec) || !it->is_regular_file(type_ec))
                continue;
            std::string name = it->path().filename().string();
            bool match = false;
            for (const char* suffix : suffixes)
                match = match || name.ends_with(suffix);
            if (suffixes.size() == 0 && !shebang.empty()) {
                std::ifstream in(it->path(), std::ios::binary);
                std::string first;
                std::getline(in, first);
                match = first.starts_with("#!") && first.find(shebang) != std::string::npos;
            }
            if (match)
                found.push_back(it->path());
        }
    }
    return found;
}

void check_files(Language language, const std::vector<fs::path>& files) {
    for (const fs::path& f : files) {
        std::string broken = testing::check_invariants(language, read_file(f));
        EXPECT_EQ(broken, "") << language_name(language) << ": " << f;
    }
}

TEST(SystemFiles, EveryScannerKeepsTheSpanRules) {
    struct Kind {
        Language language;
        std::vector<fs::path> files;
    };
    const Kind kinds[] = {
        {Language::Python, find_files({"/usr/lib/python3"}, {".py"})},
        {Language::Python, find_files({"/usr/lib/python3.11"}, {".py"})},
        {Language::Shell, find_files({"/usr/share", "/usr/lib"}, {".sh", ".bash"})},
        {Language::Shell, find_files({"/etc/init.d"}, {}, "sh")},
        {Language::Yaml, find_files({"/usr/share", "/usr/lib/python3"}, {".yml", ".yaml"})},
        {Language::Css, find_files({"/usr/share"}, {".css"})},
        {Language::Markup, find_files({"/usr/share/doc", "/usr/share"}, {".html", ".htm"})},
        {Language::Markup, find_files({"/usr/share"}, {".svg", ".xml"})},
        {Language::JavaScript, find_files({"/usr/share", "/usr/lib"}, {".js", ".mjs"})},
        {Language::Json, find_files({"/usr/share", "/usr/lib"}, {".json"})},
        {Language::Sql, find_files({"/usr/share", "/usr/lib"}, {".sql"})},
        {Language::Go, find_files({"/usr/share", "/usr/lib"}, {".go"})},
    };
    std::size_t total = 0;
    for (const Kind& k : kinds) {
        check_files(k.language, k.files);
        total += k.files.size();
    }
    if (total == 0)
        GTEST_SKIP() << "no source files installed under /usr";
    RecordProperty("files", static_cast<int>(total));
    std::printf("span rules held over %zu installed files\n", total);
}

TEST(SystemFiles, OwnSourcesUnderEveryBraceLanguage) {
    const std::string quarn = std::string(QUARN_SYNTAX_SOURCE_DIR) + "/quarn";
    const std::string base = std::string(QUARN_SYNTAX_SOURCE_DIR) + "/base";
    std::vector<fs::path> sources = find_files({quarn.c_str(), base.c_str()}, {".cpp", ".hpp"});
    if (sources.empty())
        GTEST_SKIP() << "sources absent";
    for (Language language :
         {Language::JavaScript, Language::TypeScript, Language::Tsx, Language::Json, Language::Rust,
          Language::Swift, Language::Go, Language::Python, Language::Shell, Language::Markup, Language::Sql,
          Language::Yaml, Language::Css})
        check_files(language, sources);
}

TEST(SystemFiles, GitHistoryAsADiff) {
    std::string command =
        std::string("git -C '") + QUARN_SYNTAX_SOURCE_DIR + "' log -p -n 40 --no-color 2>/dev/null";
    const std::string out = base::test_support::run_shell(command).out;
    if (out.empty())
        GTEST_SKIP() << "no history, or git can't be run";
    // The whole history in 32 KiB pieces, each cut at a line feed.
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = std::min(out.size(), at + 32768);
        std::string piece = out.substr(at, end - at);
        EXPECT_EQ(testing::check_invariants(Language::Diff, piece), "") << "at " << at;
        EXPECT_EQ(testing::check_invariants(Language::Shell, piece), "") << "at " << at;
        at = end;
    }
}

} // namespace
} // namespace quarn_kit::syntax::scan
