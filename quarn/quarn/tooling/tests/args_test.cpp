/*
 * Pins down how the command line is read: defaults, which arguments take values, how numbers and
 * marks are understood, when a run is headless, and the exact text of each refusal. Most tests
 * hand a list of strings to the parser and check the resulting fields or the arguments left over.
 * Cases that end the process run in a child, where exit status and output can be compared. Many
 * tests are tables, so a new rule is usually one more row.
 */
#include <gtest/gtest.h>

#include "base/test_support/files.hpp"
#include "quarn/quarn/testing/death.hpp"
#include "quarn/quarn/tooling/args.hpp"

using namespace quarn::tooling;
using args::Args;
using args::KeysCorner;
using args::RunLength;

namespace {

using Argv = std::vector<std::string>;

// Drops the leftover arguments, so a misspelt option in a test shows up as a default value and not
// as a failure here.
Args parsed(Argv argv) {
    Argv rest;
    return Args::parse_with_rest(std::move(argv), rest);
}

Argv rest_of(Argv argv) {
    Argv rest;
    (void)Args::parse_with_rest(std::move(argv), rest);
    return rest;
}

// A refused argument ends the process, so the parse runs in a child and the test goes on with its
// status and output.
Death dying(Argv argv) {
    return run_child([&] { (void)parsed(argv); });
}

} // namespace

// An unset duration is its own kind, distinct from "auto", which does make a run headless.
TEST(Args, NoArgumentsGiveDefaultsAndAnInteractiveRun) {
    Args a = parsed({});
    EXPECT_FALSE(a.snap);
    EXPECT_FALSE(a.playground.given);
    EXPECT_EQ(a.fps, 60);
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(a.every, 1u);
    EXPECT_EQ(a.cols, 10u);
    EXPECT_EQ(a.keys, KeysCorner::Off);
    EXPECT_EQ(a.duration.kind, RunLength::Kind::Unset);
    EXPECT_FALSE(a.headless());
}

// An option that needs a value takes the next argument even if it is an option itself. The first
// --snap swallows "--tree", so tree stays unset.
TEST(Args, ValuesAreTakenWhateverTheyLookLike) {
    Args a = parsed({"--snap", "--tree", "--snap", "b.png", "--theme", "sepia"});
    EXPECT_EQ(a.snap, "b.png"); // the later value wins
    EXPECT_FALSE(a.tree);
    EXPECT_EQ(a.theme, "sepia");
    EXPECT_EQ(parsed({"--snap", "--tree"}).snap, "--tree");
}

// Only a following argument that starts with two dashes is left alone; "-x" and "-" count as
// stories. In the last row the second --playground has no story and clears the "a" of the first.
TEST(Args, PlaygroundTakesAStoryUnlessTheNextArgumentIsAnOption) {
    struct Case {
        Argv argv;
        bool given;
        std::optional<std::string> story;
    };
    const Case cases[] = {
        {{"--playground"}, true, std::nullopt},
        {{"--playground", "--snap", "x.png"}, true, std::nullopt},
        {{"--playground", "-x"}, true, "-x"},
        {{"--playground", "-"}, true, "-"},
        {{"--playground", "buttons"}, true, "buttons"},
        {{"--playground", "a", "--playground"}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        Args a = parsed(c.argv);
        EXPECT_EQ(a.playground.given, c.given) << c.argv[0];
        EXPECT_EQ(a.playground.story, c.story) << c.argv.size();
    }
}

// Corner names are matched exactly. Anything else leaves the default corner and is read as an
// argument in its own right, so "--fps" still works after a bare --keys and "Top" ends up in the
// leftovers.
TEST(Args, KeysTakeACornerOnlyWhenTheNextArgumentIsOne) {
    EXPECT_EQ(parsed({"--keys", "top"}).keys, KeysCorner::Top);
    EXPECT_EQ(parsed({"--keys", "top-right"}).keys, KeysCorner::TopRight);
    Args a = parsed({"--keys", "--fps", "30"});
    EXPECT_EQ(a.keys, KeysCorner::BottomLeft);
    EXPECT_EQ(a.fps, 30);
    EXPECT_EQ(parsed({"--keys"}).keys, KeysCorner::BottomLeft);
    Argv rest;
    Args b = Args::parse_with_rest({"--keys", "Top"}, rest);
    EXPECT_EQ(b.keys, KeysCorner::BottomLeft);
    EXPECT_EQ(rest, Argv{"Top"});
}

// Space around a piece is ignored when reading it but kept in the message, which is why " a " is
// quoted with its blanks. Empty text is one empty piece, so it fails instead of giving an empty
// list.
TEST(Args, ANumberListIsReadPieceByPieceAndFailsAtTheFirstPieceThatIsNoNumber) {
    struct Case {
        const char* text;
        char separator;
        std::vector<float> numbers;
        const char* error; // none: the list reads
    };
    const Case cases[] = {
        {"1 , 2.5 , 3", ',', {1, 2.5f, 3}, nullptr},
        {"7", ',', {7}, nullptr},
        {"-1e2;+4;\t0.5 ", ';', {-100, 4, 0.5f}, nullptr},
        {"1 , a , 3", ',', {}, "not a number:  a "},
        {"1,,3", ',', {}, "not a number: "},
        {"", ',', {}, "not a number: "},
        {"1 2", ',', {}, "not a number: 1 2"},
    };
    for (const Case& c : cases) {
        const base::Result<std::vector<float>> r = args::parse_f32_list(c.text, c.separator);
        // A null error marks a row that must parse; the other rows compare the message alone.
        if (!c.error) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(*r, c.numbers) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().message, c.error) << c.text;
        }
    }
}

// Rectangles add up in order while a key replaces the one before it, and both forms can be mixed.
// The --snap is here because a key is refused without one.
TEST(Args, CropStacksRectanglesAndKeepsTheLastKey) {
    Args a = parsed({"--snap", "s.png", "--crop", "1,2,3,4", "--crop", "first", "--crop", " 5 , 6,7 ,8 ",
                     "--crop", "list"});
    ASSERT_EQ(a.crop_rects.size(), 2u);
    EXPECT_EQ(a.crop_rects[0], (args::Rect{1, 2, 3, 4}));
    EXPECT_EQ(a.crop_rects[1], (args::Rect{5, 6, 7, 8}));
    EXPECT_EQ(a.crop_key, "list");
    // The rectangle form needs no --snap.
    EXPECT_EQ(parsed({"--crop", "0,0,10,10"}).crop_rects.size(), 1u);
}

// Fractions are cut off, negatives and nan become 0, and values too large stop at the 64-bit
// maximum. --frames keeps a 0, but --every and --cols raise it to 1. Infinity is accepted here
// although --fps refuses it. The last row shows that Unicode spaces are trimmed too.
TEST(Args, CountsTruncateSaturateAndRaiseZero) {
    struct Case {
        const char* value;
        std::uint64_t frames, every;
    };
    const Case cases[] = {
        {"2.9", 2, 2},
        {"-3", 0, 1},
        {"0", 0, 1},
        {"nan", 0, 1},
        {"1e30", UINT64_MAX, UINT64_MAX},
        {"inf", UINT64_MAX, UINT64_MAX},
        {"\u2003 7 \u00a0", 7, 7},
    };
    for (const auto& c : cases) {
        Args a = parsed({"--frames", c.value, "--every", c.value, "--cols", c.value});
        EXPECT_EQ(*a.frames, c.frames) << c.value;
        EXPECT_EQ(a.every, c.every) << c.value;
        EXPECT_EQ(a.cols, c.every) << c.value;
    }
}

// A time and a mark exclude each other: whichever form of --at comes last clears the other, in
// both directions. The text after "mark:" is kept as written, so "open+0.5" is not split here.
TEST(Args, MarksAndNumbersOfAtAndStart) {
    Args a = parsed({"--at", "mark:open+0.5", "--start", "mark:"});
    EXPECT_EQ(a.at_mark, "open+0.5");
    EXPECT_FALSE(a.at);
    EXPECT_EQ(a.start_mark, ""); // "mark:" alone is an empty mark text
    Args b = parsed({"--at", "mark:x", "--at", " 2.5 "});
    EXPECT_EQ(b.at, 2.5);
    EXPECT_FALSE(b.at_mark);
    Args c = parsed({"--at", "1", "--at", "mark:end"});
    EXPECT_FALSE(c.at);
    EXPECT_EQ(c.at_mark, "end");
    EXPECT_EQ(parsed({"--start", "mark:open"}).start_mark, "open");
    EXPECT_EQ(parsed({"--start", "+1.5e1"}).start, 15);
}

// Sizes allow spaces around each number and fractions in them.
TEST(Args, SizeScaleDurationAndKeysTheme) {
    EXPECT_EQ(parsed({"--size", "800x600"}).size, (args::Size{800, 600}));
    EXPECT_EQ(parsed({"--size", " 800 x 600.5 "}).size, (args::Size{800, 600.5}));
    EXPECT_EQ(parsed({"--scale", "1.5"}).scale, 1.5f);
    EXPECT_EQ(parsed({"--duration", "auto"}).duration.kind, RunLength::Kind::Auto);
    EXPECT_EQ(parsed({"--duration", "2.5"}).duration, (RunLength{RunLength::Kind::Seconds, 2.5}));
    EXPECT_EQ(parsed({"--keys-theme", "dark"}).keys_theme, args::KeysTheme::Dark);
}

// "--fps=30" is not read as --fps, since values come only as separate arguments, so it passes
// through whole. The empty string survives as well, while --snap and its value are taken out.
TEST(Args, OtherArgumentsPassToTheAppInOrder) {
    EXPECT_EQ(rest_of({"--background", "--fps=30", "", "--fixtures", "big", "-v", "--snap", "a.png", "x"}),
              (Argv{"--background", "--fps=30", "", "--fixtures", "big", "-v", "x"}));
}

// The leftovers are kept for the whole process and only the first parse_from sets them. This test
// therefore relies on no earlier call in the same process; the others here use parse_with_rest,
// which leaves that state to this one.
TEST(Args, ExtraArgsKeepTheFirstParse) {
    (void)Args::parse_from({"--fixtures", "small"});
    (void)Args::parse_from({"--background"});
    EXPECT_EQ(extra_args(), (Argv{"--fixtures", "small"}));
}

// Asking for output or a fixed length makes a run headless, while scene, size, theme and overlay
// options don't. --native brings back a window for --script, --trace and --frames, but not for
// --video.
TEST(Args, HeadlessRule) {
    struct Case {
        Argv argv;
        bool headless;
    };
    const Case cases[] = {
        {{"--scene", "x", "--size", "800x600", "--theme", "light", "--window", "w"}, false},
        {{"--playground"}, false},
        {{"--fps=30"}, false},
        {{"--snap", "a.png"}, true},
        {{"--tree", "t.json"}, true},
        {{"--script", "s.json"}, true},
        {{"--script", "s.json", "--native"}, false},
        {{"--trace", "t.jsonl", "--frames", "3", "--native"}, false},
        {{"--duration", "auto"}, true},
        {{"--out", "dir"}, true},
        {{"--frames", "2"}, true},
        {{"--video", "v.mp4", "--native"}, true},
        {{"--strip", "s.png"}, true},
        {{"--list-scenes"}, true},
        {{"--first-pixels"}, true},
        {{"--list-windows"}, true},
        {{"--desktop", "b.png"}, true},
        {{"--chrome", "--pointer", "--keys"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.argv).headless(), c.headless) << c.argv[0];
}

TEST(ArgsDeath, HelpWritesTheUsageTextAndSucceeds) {
    const std::string golden =
        base::test_support::read_file(std::string(TOOLING_TESTS_DIR) + "/golden/help.txt");
    // Without this, an empty golden file would match a run that printed nothing.
    ASSERT_FALSE(golden.empty());
    for (const char* flag : {"--help", "-h"}) {
        // The bad --size after the flag shows that help ends the run before later arguments are
        // read.
        Death d = dying({"--fps", "30", flag, "--size", "bad"});
        EXPECT_EQ(d.status, 0) << flag;
        EXPECT_EQ(d.err, golden) << flag;
    }
}

// The output must be exactly one line, so extra text fails as much as a wrong message.
TEST(ArgsDeath, EveryMessageEndsTheRunWithStatusTwo) {
    struct Case {
        Argv argv;
        std::string line;
    };
    // Some rows look alike but fail for different reasons. "0x600" is a width of zero, not
    // hexadecimal, and "1e40" is a valid double too large for a float scale. Any comma makes a
    // --crop value a rectangle, so "a,b" is never tried as a key. With both --variant and --crop
    // at fault, --variant is reported.
    const Case cases[] = {
        {{"--snap"}, "--snap needs a value"},
        {{"--out", "d", "--crop"}, "--crop needs a value"},
        {{"--fps", "fast"}, "not a number: fast"},
        {{"--frames", " 1 2"}, "not a number:  1 2"},
        {{"--at", "mark"}, "not a number: mark"},
        {{"--duration", " auto"}, "not a number:  auto"},
        {{"--fps", "inf"}, "not a number: inf"},
        {{"--fps", "NaN"}, "not a number: NaN"},
        {{"--start", "-inf"}, "not a number: -inf"},
        {{"--at", "1e999"}, "not a number: 1e999"},
        {{"--duration", "nan"}, "not a number: nan"},
        {{"--every", "0x10"}, "not a number: 0x10"},
        {{"--size", "800X600"}, "--size is WxH, both above 0: 800X600"},
        {{"--size", "0x600"}, "--size is WxH, both above 0: 0x600"},
        {{"--size", "800"}, "--size is WxH, both above 0: 800"},
        {{"--size", "infx600"}, "--size is WxH, both above 0: infx600"},
        {{"--scale", "0"}, "--scale is a number above 0: 0"},
        {{"--scale", "two"}, "--scale is a number above 0: two"},
        {{"--scale", "1e40"}, "--scale is a number above 0: 1e40"},
        {{"--crop", "1,2,3"}, "--crop is x,y,w,h in points, or an element's key or path"},
        {{"--crop", "1,2,3,4,5"}, "--crop is x,y,w,h in points, or an element's key or path"},
        {{"--crop", "a,b"}, "--crop is x,y,w,h in points, or an element's key or path"},
        {{"--keys-theme", "Dark"}, "--keys-theme is auto, light or dark"},
        {{"--hot"}, "live editing isn't part of this build"},
        {{"--hot-control"}, "live editing isn't part of this build"},
        {{"--snap-on-patch"}, "live editing isn't part of this build"},
        {{"--variant", "2"}, "--variant needs --playground"},
        {{"--crop", "list"}, "--crop KEY needs --snap"},
        {{"--variant", "2", "--crop", "list"}, "--variant needs --playground"},
        {{"--whole-window", "--snap", "a.png"}, "--whole-window needs --playground and --snap"},
        {{"--whole-window", "--playground"}, "--whole-window needs --playground and --snap"},
    };
    for (const auto& c : cases) {
        Death d = dying(c.argv);
        EXPECT_EQ(d.status, 2) << c.line;
        EXPECT_EQ(d.err, c.line + "\n");
    }
}

// Arguments are separated by NUL and the first is dropped as the program name. A closing NUL ends
// the last argument and adds no empty one, yet an empty argument in the middle is kept. The sv
// literals matter, as a plain C string would stop at its first NUL.
TEST(Args, TheCommandLineAfterTheProgramName) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view cmdline;
        Argv args;
    };
    const Case cases[] = {
        {"quarn-app\0"sv, {}},
        {""sv, {}},
        {"quarn-app\0--snap\0out.png\0"sv, {"--snap", "out.png"}},
        {"quarn-app\0\0--frames\0"sv, {"", "--frames"}},
    };
    // A failing row is named by its length, because its text contains NULs.
    for (const auto& c : cases)
        EXPECT_EQ(args::collect_args(c.cmdline), c.args) << c.cmdline.size();
}
