// The probe program: its reading of documents and its answer to bad input.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "base/json/read.hpp"
#include "base/test_support/run.hpp"
#include "quarn/layout/tests/probe/fixture.hpp"

using namespace quarn::layout;

namespace {

using ProbeRun = base::test_support::Ran;

// Writes the input to a temporary file and runs the probe through the shell with that file as its
// stdin. The args go into the command as they are, so several flags can be passed in one string.
// An empty input gives the probe an empty stdin.
ProbeRun run_probe(const std::string& input, const std::string& args = "") {
    char path[] = "/tmp/layout-probe-XXXXXX";
    // mkstemp fills in the X characters in place, which is why path is a writable array; from here
    // on it holds the real name.
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    std::fputs(input.c_str(), f);
    // Closing flushes the buffered text, so it has to come before the run or the probe could read
    // a short or empty file.
    std::fclose(f);
    // With stderr joined to stdout, r.out holds the error messages as well as the layouts.
    const std::string cmd = std::string(LAYOUT_PROBE) + " " + args + " < " + path + " 2>&1";
    ProbeRun r = base::test_support::run_shell(cmd);
    std::remove(path);
    return r;
}

} // namespace

TEST(LayoutProbe, PrintsTheLayout) {
    // The height of 100% resolves against the available 200 and the child's 50% against that,
    // which gives 100. The left padding of 10 becomes the child's x.
    const ProbeRun r = run_probe(
        R"({"root": {"style": {"padding-left": 10, "height": "100%"}, "children": [{"style": {"width": 100, "height": "50%"}}]},
            "available": {"width": 300, "height": 200}})");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out,
        R"({"x":0,"y":0,"width":300,"height":200,"children":[{"x":10,"y":0,"width":100,"height":100,"children":[]}]})"
        "\n");
    // Edges are rounded, not sizes: the left edge 0.5 goes to 1 and the right edge 10.75 to 11, so
    // the width is 11 - 1 = 10.
    const ProbeRun rounded =
        run_probe(R"({"root": {"style": {"margin-left": 0.5, "width": 10.25, "height": 1}}})", "--rounded");
    EXPECT_EQ(rounded.out, R"({"x":1,"y":0,"width":10,"height":1,"children":[]})"
                           "\n");
}

// One document a line, one answer a line: a bad document answers with its message and
// the documents after it are still laid out.
TEST(LayoutProbe, LinesModeAnswersEveryLine) {
    // The key in the second document contains a quote, so its error line parses below only if the
    // probe escapes the message.
    const ProbeRun r = run_probe(
        R"({"root": {"style": {"width": 10.25, "height": 1}}, "available": {"width": 50, "height": 20}})"
        "\n"
        R"({"root": {"style": {"a\"b": 1}}})"
        "\n"
        R"({"root": {"style": {"margin-left": 0.5, "width": 10.25, "height": 1}}})"
        "\n",
        "--lines");
    EXPECT_EQ(r.status, 0);
    std::vector<base::json::Value> answers;
    // Takes one answer per newline. The loop ends when no newline is left, so an answer without
    // its newline would be missed and show up in the count below.
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        auto line = base::json::parse(std::string_view(r.out).substr(at, end - at));
        ASSERT_TRUE(line.ok()) << r.out;
        answers.push_back(*line);
    }
    ASSERT_EQ(answers.size(), 3u) << r.out;
    EXPECT_EQ(answers[0].find("unrounded")->find("width")->as_f64(), 10.25);
    EXPECT_EQ(answers[0].find("rounded")->find("width")->as_f64(), 10);
    EXPECT_EQ(*answers[1].find("error")->as_string(), "unknown style key a\"b");
    EXPECT_EQ(answers[2].find("unrounded")->find("x")->as_f64(), 0.5);
    EXPECT_EQ(answers[2].find("rounded")->find("x")->as_f64(), 1);
    // The probe takes --lines only as its sole argument; joined with another flag it falls through
    // to the usage message and exit 2.
    EXPECT_EQ(run_probe("", "--lines --rounded").status, 2);
}

// Covers text that isn't a whole document, unknown keys, values of the wrong type or range, and a
// missing root, each as a single document without flags.
TEST(LayoutProbe, BadInputExitsWithTwo) {
    const char* cases[] = {
        "",
        "{",
        "[]",
        R"({"root": {"style": {"colour": "red"}}})",
        R"({"root": {"style": {"width": -5}}})",
        R"({"root": {"style": {"width": true}}})",
        R"({"root": {"style": {"width": "12px"}}})",
        R"({"root": {"style": {"display": "block"}}})",
        R"({"root": {"style": {"flex-grow": -1}}})",
        R"({"root": {"style": {"aspect-ratio": 0}}})",
        R"({"root": {"style": {"grid-columns": 2.5}}})",
        R"({"root": {"children": [{}], "measure": {"words": [[1, 2]]}}})",
        R"({"root": {"measure": {"words": [[1]]}}})",
        R"({"root": {}, "available": {"width": "max-content"}})",
        R"({"root": {}, "extra": 1})",
        R"({"available": {"width": 100}})",
        // Finite as JSON, infinite once narrowed to the engine's floats.
        R"({"root": {"style": {"flex-grow": 1e39}}})",
        R"({"root": {"style": {"flex-shrink": 3.5e38}}})",
        R"({"root": {"style": {"aspect-ratio": 1e39}}})",
        R"({"root": {"measure": {"words": [[1e39, 1]]}}})",
        R"({"root": {}, "available": {"width": 1e39}})",
    };
    for (const char* c : cases) {
        const ProbeRun r = run_probe(c);
        EXPECT_EQ(r.status, 2) << c;
        // Both streams are in r.out, so exactly one newline means one message line and no layout
        // printed next to it.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c << " -> " << r.out;
    }
}

// Each value fits a float, but their sums and products don't: the answer is still JSON.
TEST(LayoutProbe, HugeValuesGiveFiniteNumbers) {
    // The largest float is about 3.4e38, so 3e38 is read without error while 3e38 + 3e38 would
    // overflow to infinity.
    const char* cases[] = {
        R"({"root": {"style": {"box-sizing": "content-box", "width": 3e38, "padding-left": 3e38}}})",
        R"({"root": {"children": [{"style": {"width": 3e38}}, {"style": {"width": 3e38, "margin-left": 3e38}}]},
            "available": {"width": 100, "height": "max-content"}})",
        R"({"root": {"style": {"flex-direction": "column"}, "children": [{"style": {"flex-grow": 3e38}},
            {"style": {"flex-grow": 3e38}}]}})",
        R"({"root": {"children": [{"style": {"width": "3e38%"}, "children": [{"style": {"width": "3e38%"}}]}]}})",
        R"({"root": {"style": {"height": 1e-30, "aspect-ratio": 3e38}}})",
        R"({"root": {"measure": {"words": [[3e38, 3e38], [3e38, 3e38]]}}})",
    };
    for (const char* c : cases) {
        const ProbeRun r = run_probe(c);
        EXPECT_EQ(r.status, 0) << c;
        // printf writes non-finite numbers as inf or nan, and no key of the output contains either
        // run of letters, so a plain text search is enough.
        EXPECT_EQ(r.out.find("inf"), std::string::npos) << c << " -> " << r.out;
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << c << " -> " << r.out;
    }
    // Flex factors past the limit still share space by their ratio.
    const ProbeRun grow = run_probe(
        R"({"root": {"children": [{"style": {"flex-grow": 3e38}}, {"style": {"flex-grow": 3e38}}]},
            "available": {"width": 100, "height": 10}})");
    // Both factors are held to the same cap, so the ratio stays 1:1 and each child gets 50 of the
    // 100.
    EXPECT_NE(grow.out.find(R"("x":50,"y":0,"width":50)"), std::string::npos) << grow.out;
}

// Calls the measuring code directly, without a process or a tree.
TEST(LayoutProbe, WordsWrapGreedily) {
    using probe::Word;
    // Each word is a width and a height. A line is as wide as its words together, with nothing
    // added between them, and as high as its tallest word.
    const std::vector<Word> words = {{40, 10}, {30, 16}, {50, 12}};
    const auto none = MeasureFunction::Known{};
    const auto fit = [&](AvailableSpace w) {
        return probe::measure_words(words, none, {w, AvailableSpace::max_content()});
    };
    // One word per line: the widest word gives 50, and the heights add up to 10 + 16 + 12 = 38.
    EXPECT_EQ(fit(AvailableSpace::min_content()), (Size<float>{50, 38}));
    EXPECT_EQ(fit(AvailableSpace::max_content()), (Size<float>{120, 16}));
    // The lines are 70 and 50 wide, yet the answer is the offered 75; the height is 16 + 12 = 28.
    EXPECT_EQ(fit(AvailableSpace::definite(75)), (Size<float>{75, 28})); // 40+30 | 50
    // No word fits in 10, so each gets its own line and the width is that of the widest word, not
    // the offer.
    EXPECT_EQ(fit(AvailableSpace::definite(10)), (Size<float>{50, 38}));
    EXPECT_EQ(probe::measure_words({}, none, {AvailableSpace::definite(10), AvailableSpace::max_content()}),
              (Size<float>{0, 0}));
}
