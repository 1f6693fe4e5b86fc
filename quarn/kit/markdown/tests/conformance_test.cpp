// The model, written back as HTML, against the published CommonMark examples. Both sides are
// normalised alike; every example that still differs is listed with its reason in
// conformance_deviations.txt, and a listed example that passes fails the test too, so the
// list stays true.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/test_support/files.hpp"
#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/projection.hpp"
#include "quarn/kit/markdown/tests/corpus.hpp"
#include "quarn/kit/markdown/tests/html_normal.hpp"
#include "quarn/kit/markdown/tests/invariants.hpp"

namespace {

namespace md = quarn_kit::markdown;

const std::string CORPUS_DIR = QUARN_COMMONMARK_DIR;
const char* const FILES[] = {"spec", "extensions", "regression"};

std::map<std::string, std::string> deviations() {
    std::map<std::string, std::string> out;
    std::ifstream in(std::string(QUARN_MARKDOWN_TESTS_DIR) + "/conformance_deviations.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t colon = line.find(':');
        out[line.substr(0, colon)] = colon == std::string::npos ? "" : line.substr(colon + 1);
    }
    return out;
}

// The main CommonMark file is listed as "commonmark", the others by their own names.
std::string key(const md::corpus::Example& e) {
    return (e.file == "spec" ? std::string("commonmark") : e.file) + " " + std::to_string(e.number);
}

TEST(Conformance, InScopeExamplesPassOrAreListed) {
    if (!std::filesystem::exists(CORPUS_DIR + "/spec.txt"))
        GTEST_SKIP() << "no CommonMark examples at " << CORPUS_DIR;
    auto listed = deviations();
    std::set<std::string> seen;
    int passed = 0, failed = 0;
    for (const char* file : FILES) {
        for (const auto& e : md::corpus::read(CORPUS_DIR, file)) {
            if (!md::corpus::in_scope(e))
                continue;
            std::string got = md::html_normal::normalise(
                md::projection::to_html(md::parser::parse(e.markdown, md::corpus::wants_autolinks(e))));
            std::string want = md::html_normal::normalise(e.html);
            bool ok = got == want;
            bool is_listed = listed.count(key(e)) > 0;
            seen.insert(key(e));
            ok ? ++passed : ++failed;
            if (!ok && !is_listed)
                ADD_FAILURE() << key(e) << " (" << e.section << ") differs and is not listed\n--- markdown\n"
                              << e.markdown << "--- want\n"
                              << want << "--- got\n"
                              << got;
            if (ok && is_listed)
                ADD_FAILURE() << key(e) << " is listed as a deviation but passes";
        }
    }
    for (const auto& [k, reason] : listed)
        EXPECT_TRUE(seen.count(k)) << k << " is listed but is no in-scope example";
    std::printf("conformance: %d pass, %d listed deviations\n", passed, failed);
}

// Every corpus input, autolinks on and off, keeps the model's promises about its source.
TEST(Conformance, EveryExampleKeepsTheSourceMapInvariants) {
    if (!std::filesystem::exists(CORPUS_DIR + "/spec.txt"))
        GTEST_SKIP() << "no CommonMark examples at " << CORPUS_DIR;
    for (const char* file : FILES)
        for (const auto& e : md::corpus::read(CORPUS_DIR, file))
            for (bool autolinks : {true, false}) {
                auto errors = md::invariants::check(md::parser::readable(e.markdown),
                                                    md::parser::parse(e.markdown, autolinks));
                for (const auto& err : errors)
                    ADD_FAILURE() << key(e) << (autolinks ? " (autolinks on): " : ": ") << err << "\n"
                                  << e.markdown;
            }
}

} // namespace

namespace {

// Inputs the fuzzer once broke the source map with: NUL bytes, a lone "\r" read as a line
// end, and blocks placed before the text they hold.
TEST(FuzzFound, InputsKeepTheSourceMapInvariants) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(QUARN_MARKDOWN_TESTS_DIR) / "fuzz_found";
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string text = base::test_support::read_file(entry.path());
        ++seen;
        for (bool autolinks : {true, false})
            for (const auto& err :
                 md::invariants::check(md::parser::readable(text), md::parser::parse(text, autolinks)))
                ADD_FAILURE() << entry.path().filename() << ": " << err;
    }
    EXPECT_GE(seen, 3);
}

} // namespace
