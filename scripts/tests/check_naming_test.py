#!/usr/bin/env python3
"""scripts/check-naming on a small tree of its own: every name outside the scheme is reported
once, at its own file and line, whichever unit read it; a tree in the scheme passes; a file
clang can't read fails the check."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-naming")

# Each line that ends in `// bad` declares a name the check must report there.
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
        self.root = os.path.realpath(self.dir.name)
        with open(os.path.join(self.root, ".clang-tidy"), "w") as out, \
                open(os.path.join(os.path.dirname(SCRIPT), "..", ".clang-tidy")) as scheme:
            out.write(scheme.read())

    def tearDown(self):
        self.dir.cleanup()

    def run_check(self, tree, *args):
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
        findings = [line.split(":")[0] + ":" + line.split(":")[1] for line in done.stdout.splitlines()
                    if line.count(":") >= 3 and not line.startswith("check-naming")]
        return done, findings

    def test_every_name_outside_the_scheme_is_reported_once_at_its_line(self):
        done, findings = self.run_check(TREE)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(findings, expected(TREE), done.stdout)
        self.assertIn("split at core/alias_b.cpp", done.stderr)
        self.assertIn("check-naming: 14 findings", done.stdout)

    def test_a_tree_in_the_scheme_passes(self):
        clean = {path: "\n".join(line for line in text.splitlines() if not line.endswith("// bad")) + "\n"
                 for path, text in TREE.items()}
        done, findings = self.run_check(clean)
        self.assertEqual((done.returncode, findings), (0, []), done.stdout + done.stderr)

    def test_a_file_clang_cannot_read_fails_the_check(self):
        done, findings = self.run_check({**TREE, **BROKEN})
        self.assertEqual(done.returncode, 1)
        self.assertIn("core/broken.cpp:1", findings)
        self.assertIn("clang could not compile the files above", done.stdout)
        # The rest of its unit is still read.
        self.assertEqual(sorted(set(findings) - {"core/broken.cpp:1"}), expected(TREE))


if __name__ == "__main__":
    unittest.main()
