#!/usr/bin/env python3
"""scripts/check-cache-paths on compile databases of its own: a definition holding a path of the
checkout or of its build folder is reported once with the number of sources carrying it, in
either spelling of -D; paths ccache rewrites itself (include folders, forced includes, the
source file) and paths that merely start with the same letters pass."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-cache-paths")


class CheckCachePaths(unittest.TestCase):
    def run_on(self, commands):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            build = os.path.join(root, "build")
            os.mkdir(build)
            database = [{"directory": build, "file": f"{root}/{name}",
                         "arguments": ["c++", *(a.format(root=root) for a in args), "-c", f"{root}/{name}"]}
                        for name, args in commands]
            with open(os.path.join(build, "compile_commands.json"), "w") as f:
                json.dump(database, f)
            done = subprocess.run([sys.executable, SCRIPT, build, root], capture_output=True, text=True)
            return done.returncode, done.stdout.replace(root, "ROOT")

    def test_paths_ccache_can_rewrite_pass(self):
        status, out = self.run_on([
            ("a.cpp", ["-I{root}", "-include", "{root}/build/paths.hpp", "-DLEVEL=2", "-DNAME=\"x\""]),
            ("b.cpp", ["-DOTHER=\"{root}-copy/fixtures\"", "-DFONT=\"/usr/share/fonts/a.otf\""]),
        ])
        self.assertEqual((status, out), (0, ""))

    def test_definitions_with_checkout_paths_fail(self):
        status, out = self.run_on([
            ("a.cpp", ["-DFIXTURES=\"{root}/tests/fixtures\"", "-D", "TOOL=\"{root}/build/tool\""]),
            ("b.cpp", ["-DFIXTURES=\"{root}/tests/fixtures\"", "-DROOT=\"{root}\""]),
        ])
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), [
            '-DFIXTURES="ROOT/tests/fixtures": a path of this checkout, in the commands of 2 sources '
            '(first ROOT/a.cpp)',
            '-DROOT="ROOT": a path of this checkout, in the commands of 1 sources (first ROOT/b.cpp)',
            '-DTOOL="ROOT/build/tool": a path of this checkout, in the commands of 1 sources '
            '(first ROOT/a.cpp)',
        ])


if __name__ == "__main__":
    unittest.main()
