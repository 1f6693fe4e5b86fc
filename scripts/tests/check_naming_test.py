#!/usr/bin/env python3
"""scripts/check-naming on small trees of its own: the scan and clang-tidy (--clang) flag the same
names, every one once at its own file and line, whichever unit clang read it in; a tree in the
scheme passes; a file clang can't read, or whose brackets the scan can't follow, fails the
check, and so does a scheme the scan doesn't know."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-naming")

# Every kind of declaration the scheme covers, in the shapes the tree writes them, and their
# neighbours it leaves alone. Each line that ends in `// bad` declares a name outside the scheme.
PLANTED = {
    "core/kinds.hpp": """\
#pragma once
#include <array>
#include <string_view>
#define KX_EXPORT
#define KX_ALIGNED(n) alignas(n)
#define KX_TABLE(name) constexpr int name##_SIZE = 1;
#define KX_CASE(name) inline void name()
namespace kx {
enum class Mode { Plain, dim_mode };  // bad
enum Tone : unsigned char {
    Loud,
    soft_tone = 2,  // bad
    Quiet [[deprecated]] = 3,
    Dim_Tone,  // bad
    Whisper2,
};
enum { kSlots = 4 };  // bad
enum class Empty : int;
constexpr int max_widgets = 3;  // bad
constexpr int MAX_GADGETS = 3;
const int min_widgets = 1;  // bad
static const int spare_widgets = 2;  // bad
inline constexpr double half_pi = 1.5707963;  // bad
constinit const int start_count = 0;  // bad
constinit int running_count = 0;
constexpr const char* greeting = "hi";  // bad
const char* const farewell = "bye";  // bad
const char* changing = "x";
char const* also_changing = "y";
int const trailing_const = 1;  // bad
const char* const names_of[] = {"a", "b"};  // bad
const char* names_free[] = {"a", "b"};
constexpr std::array<int, 2> pair_table{1, 2};  // bad
constexpr std::string_view label_text("x");  // bad
constexpr Mode default_mode = Mode::Plain;  // bad
constexpr int FIRST = 1, second_one = 2;  // bad
int (*const handler)(int) = nullptr;  // bad
int (*free_handler)(int) = nullptr;
const int& limit_ref = MAX_GADGETS;
constexpr auto twice = [](int x) {  // bad
    constexpr int factor = 2;
    return factor * x;
};
const auto [first_half, second_half] = std::array<int, 2>{1, 2};
extern const int shared_limit;  // bad
[[maybe_unused]] constexpr int unused_limit = 1;  // bad
__attribute__((unused)) const int attr_limit = 1;  // bad
KX_EXPORT constexpr int exported_limit = 1;  // bad
KX_ALIGNED(8) constexpr int aligned_limit = 1;  // bad
static_assert(sizeof(int) == 4);
constexpr struct {
    int a;
} origin_point{1};  // bad
template <typename T>
constexpr T zero_of = T(0);  // bad
template <>
constexpr long zero_of<long> = 0;  // bad
template <typename T>
constexpr T* none_of = nullptr;  // bad
template <typename T>
constexpr T* none_of<T*> = nullptr;  // bad
template <typename T>
    requires(sizeof(T) > 0)
constexpr T one_of = T(1);  // bad
const char* name_of(Mode m);
inline int scaled(int x) {
    const int doubled = 2 * x;
    static constexpr int also_free = 1;
    enum class Local { Near, far_away };  // bad
    return doubled + also_free + int(Local::Near);
}
auto trailing() -> int;
KX_CASE(first_case) {
    const int local_is_free = 1;
    (void)local_is_free;
}
constexpr int after_case = 1;  // bad
#ifdef __cplusplus
constexpr int taken_branch = 1;  // bad
#else
constexpr int OTHER_BRANCH = 1;
#endif
struct Widget {
    static constexpr int default_size = 1;  // bad
    static constexpr int GOOD_SIZE = 2;
    static const int sides;  // bad
    static inline const std::string_view kind_name = "w";  // bad
    inline static constexpr int order = 1;  // bad
    constexpr static int level = 1;  // bad
    static const char* const title;  // bad
    static const char* caption;
    static int counter;
    static const int& size_ref;
    static constexpr int LIMIT_ = 3;  // bad
    template <typename T>
    static constexpr T limit_of = T(1);  // bad
    int (*pick)(int) = [](int x) {
        constexpr int inner_free = 1;
        return x + inner_free;
    };
    const int member = 0;
    mutable int cache = 0;
    unsigned bits : 3 = 0;
    enum class Part { Head, tail_part };  // bad
    Widget() : member{0}, cache{1} {}
    explicit Widget(int m) : member(m) {}
    static constexpr int after_constructors = 1;  // bad
    int area() const {
        const int local_is_free = member;
        return local_is_free;
    }
    friend bool operator==(const Widget&, const Widget&) = default;
    static constexpr int after_operator = 1;  // bad
    struct Inner {
        static constexpr int inner_limit = 2;  // bad
    };
  private:
    static constexpr int hidden_limit = 1;  // bad
};
template <typename T>
struct Traits {
    enum class Side { Left, right_side };  // bad
    static constexpr T zero_value = T{};  // bad
    static constexpr bool IS_SMALL = sizeof(T) < 4;
};
template <>
struct Traits<long> {
    static constexpr bool is_long = true;  // bad
};
namespace inner::deeper {
constexpr int depth = 2;  // bad
}
extern "C" {
const int c_limit = 1;  // bad
}
}  // namespace kx
""",
    "core/kinds.cpp": """\
#include "core/kinds.hpp"
namespace kx {
const int shared_limit = 3;
const int Widget::sides = 4;
const char* const Widget::title = "t";
const char* Widget::caption = "c";
int Widget::counter = 0;
const int& Widget::size_ref = MAX_GADGETS;
namespace {
constexpr int scale = 2;  // bad
const int SCALED = scale * 2;
}  // namespace
const char* name_of(Mode m) {
    static const char* const local_names[] = {"plain", "dim"};
    return local_names[int(m)];
}
auto trailing() -> int { return scaled(scale) + SCALED + Widget{}.area(); }
}  // namespace kx
static constexpr int file_static = 1;  // bad
int use_all() { return kx::trailing() + file_static + kx::zero_of<int> + kx::one_of<int>; }
""",
}

# Units for clang: files that share flags are read together, and split when they clash.
TREE = {
    "core/widget.hpp": """\
#pragma once
namespace kx {
enum class Mode { Plain, dim_mode };  // bad
constexpr int max_widgets = 3;  // bad
struct Widget {
    static constexpr int default_size = 1;  // bad
    static constexpr int GOOD_SIZE = 2;
    const int member = 0;
};
int area(const Widget& w);
}  // namespace kx
""",
    "core/widget.cpp": """\
#include "core/widget.hpp"
namespace kx {
namespace {
constexpr int scale = 2;  // bad
}  // namespace
int area(const Widget& w) {
    const int local_is_free = scale;
    return w.member * local_is_free;
}
}  // namespace kx
""",
    # The same internal name as widget.cpp's: the two can't share a unit.
    "core/gadget.cpp": """\
#include "core/widget.hpp"
namespace {
constexpr int scale = 4;  // bad
enum Tone { Loud, quiet_tone };  // bad
}  // namespace
int gadget() { return scale + kx::area({}); }
""",
    # Aliases of one name for different types: clang fails the shared unit, which is split.
    "core/alias_a.cpp": """\
using Handle = int;
constexpr Handle FIRST_HANDLE = 0;
Handle handle_a() { return FIRST_HANDLE; }
""",
    "core/alias_b.cpp": """\
using Handle = long;
constexpr Handle handle_limit = 9;  // bad
Handle handle_b() { return handle_limit; }
""",
    # Nothing it could declare: skipped without being read.
    "core/plain.cpp": """\
int plain(int x) { return x + 1; }
""",
    "core/tests/widget_test.cpp": """\
#include "core/widget.hpp"
#ifndef TESTING
#error built with the test flags only
#endif
namespace {
enum class Case { First, second_case };  // bad
const char* const fixture_name = "w";  // bad
}  // namespace
int widget_test() { return kx::area({}); }
""",
    # No source includes it: read with its neighbours' flags.
    "quarn/quarn/shape/lonely.hpp": """\
#pragma once
namespace quarn::shape {
enum class Corner { Round, square_corner };  // bad
inline constexpr double half_pi = 1.5707963;  // bad
}  // namespace quarn::shape
""",
    "quarn/quarn/shape/shape.hpp": """\
#pragma once
namespace quarn::shape {
enum class Kind { Rect, rounded_rect };  // bad
struct Shape {
    Kind kind = Kind::Rect;
    static const int sides;  // bad
};
}  // namespace quarn::shape
""",
    "quarn/quarn/shape/shape.cpp": """\
#include "quarn/quarn/shape/shape.hpp"
namespace quarn::shape {
constexpr float corner_radius = 2.0f;  // bad
}  // namespace quarn::shape
""",
}
BROKEN = {"core/broken.cpp": "constexpr int UNDECLARED_USE = missing_name;\n"}
FLAGS = {"core/tests/": ["-DTESTING"], "quarn/": ["-DQUARN"]}
# Compiled only through a generated batch in the build folder, as the test command builds tests.
BATCHED = "core/tests/"


def expected(tree):
    return sorted(f"{path}:{row}" for path, text in tree.items()
                  for row, line in enumerate(text.splitlines(), 1) if line.endswith("// bad"))


class CheckNaming(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="check-naming-test-")
        with open(os.path.join(os.path.dirname(SCRIPT), "..", ".clang-tidy")) as scheme:
            self.scheme = scheme.read()

    def tearDown(self):
        self.dir.cleanup()

    def run_check(self, tree, *args):
        """Runs the check on a fresh tree (with the scheme in self.scheme): its result and the
        file:line of each finding."""
        self.root = tempfile.mkdtemp(dir=os.path.realpath(self.dir.name))
        with open(os.path.join(self.root, ".clang-tidy"), "w") as f:
            f.write(self.scheme)
        database = []
        build = os.path.join(self.root, "build")
        batch = os.path.join(build, "tests_batch", "batch_0.cpp")
        os.makedirs(os.path.dirname(batch))

        def compiled(path, full):
            flags = next((f for prefix, f in FLAGS.items() if path.startswith(prefix)), [])
            database.append({"directory": build, "file": full,
                             "command": f"c++ -I{self.root} -O2 -g -Wall -Werror {' '.join(flags)} "
                                        f"-std=c++20 -o {path}.o -c {full}"})

        for path, text in tree.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
            if path.endswith(".cpp") and path.startswith(BATCHED):
                with open(batch, "a") as f:
                    f.write(f'#include "{os.path.relpath(full, os.path.dirname(batch))}"\n')
            elif path.endswith(".cpp"):
                compiled(path, full)
        if os.path.exists(batch):
            compiled(BATCHED, batch)
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(database, f)
        done = subprocess.run([sys.executable, SCRIPT, build, "--root", self.root, "--no-format", "-j", "2",
                               "-v", *args], capture_output=True, text=True)
        findings = sorted(line.split(":")[0] + ":" + line.split(":")[1] for line in done.stdout.splitlines()
                          if line.count(":") >= 3 and not line.startswith("check-naming"))
        return done, findings

    def test_the_scan_and_clang_tidy_flag_the_same_names(self):
        for mode in ([], ["--clang"]):
            with self.subTest(mode=mode):
                done, findings = self.run_check(PLANTED, *mode)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(findings, expected(PLANTED), done.stdout + done.stderr)

    def test_every_name_outside_the_scheme_is_reported_once_at_its_line(self):
        for mode in ([], ["--clang"]):
            with self.subTest(mode=mode):
                done, findings = self.run_check(TREE, *mode)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(findings, expected(TREE), done.stdout)
                self.assertIn("check-naming: 14 findings", done.stdout)
                if mode:
                    self.assertIn("split at core/alias_b.cpp", done.stderr)

    def test_a_tree_in_the_scheme_passes(self):
        clean = {path: "\n".join(line for line in text.splitlines() if not line.endswith("// bad")) + "\n"
                 for path, text in TREE.items()}
        for mode in ([], ["--clang"]):
            with self.subTest(mode=mode):
                done, findings = self.run_check(clean, *mode)
                self.assertEqual((done.returncode, findings), (0, []), done.stdout + done.stderr)

    def test_a_file_clang_cannot_read_fails_the_check(self):
        done, findings = self.run_check({**TREE, **BROKEN}, "--clang")
        self.assertEqual(done.returncode, 1)
        self.assertIn("core/broken.cpp:1", findings)
        self.assertIn("clang could not compile the files above", done.stdout)
        # The rest of its unit is still read.
        self.assertEqual(sorted(set(findings) - {"core/broken.cpp:1"}), expected(TREE))

    def test_a_file_whose_brackets_the_scan_cannot_follow_fails_the_check(self):
        # The text, and the line of the bracket the message names.
        cases = {
            "never closed": ("namespace kx {\nconstexpr int LIMIT = 1;\n", 1),
            "closes nothing": ("namespace kx {\n}\n}\n", 3),
            "closed by another": ("int f() {\n    return (1 + 2};\n}\n", 2),
        }
        for why, (text, line) in cases.items():
            with self.subTest(why):
                done, findings = self.run_check({**TREE, "core/unfollowed.cpp": text})
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"core/unfollowed.cpp:{line}", findings, done.stdout)
                self.assertIn("the names in this file are unchecked", done.stdout)
                # The other files are still read.
                self.assertEqual(sorted(set(findings) - {f"core/unfollowed.cpp:{line}"}), expected(TREE))

    def test_a_scheme_the_scan_does_not_know_ends_the_run(self):
        self.scheme += "  - key: readability-identifier-naming.LocalConstantCase\n    value: lower_case\n"
        done, findings = self.run_check(TREE)
        self.assertEqual((done.returncode, findings), (1, []))
        self.assertIn("the scan doesn't know LocalConstantCase: lower_case", done.stderr)


if __name__ == "__main__":
    unittest.main()
