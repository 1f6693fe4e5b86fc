#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: a tree that keeps to its table passes; an
include of a layer above, a link to a layer declared below, two layers standing on each other and
headers including each other in a circle each fail with a line that names them."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers")

TABLE = """
kestrin_test_support  support/   -
low                   low/       -
mid                   mid/       low
high                  high/      mid
"""


class CheckLayers(unittest.TestCase):
    def run_on(self, files, table=TABLE):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            with open(os.path.join(root, "layers.txt"), "w") as f:
                f.write(table)
            done = subprocess.run([sys.executable, SCRIPT, root, "--table", os.path.join(root, "layers.txt")],
                                  capture_output=True, text=True)
            return done.returncode, done.stderr.splitlines()

    def test_includes_down_the_order_pass(self):
        status, err = self.run_on({
            "low/a.hpp": "#pragma once\n#include <vector>\n",
            "mid/b.hpp": '#pragma once\n#include "low/a.hpp"\n',
            "high/c.cpp": '#include "mid/b.hpp"\n#include "low/a.hpp"\n',
            "mid/tests/b_test.cpp": '#include "mid/b.hpp"\n#include "support/run.hpp"\n',
            "support/run.hpp": "#pragma once\n",
        })
        self.assertEqual((status, err), (0, []))

    def test_module_test_support_serves_the_tests_that_reach_its_module(self):
        table = TABLE + "quarn_testing_mid     quarn/testing/mid/   mid\n"
        files = {
            "mid/b.hpp": "#pragma once\n",
            "quarn/testing/mid/find.hpp": '#pragma once\n#include "mid/b.hpp"\n',
            "high/tests/c_test.cpp": '#include "quarn/testing/mid/find.hpp"\n',
            "low/tests/a_test.cpp": '#include "quarn/testing/mid/find.hpp"\n',
        }
        status, err = self.run_on(files, table=table)
        self.assertEqual(status, 1)
        self.assertEqual(err[:1], [
            "low/tests/a_test.cpp:1: includes quarn/testing/mid/find.hpp, but low doesn't stand on quarn_testing_mid",
        ])

    def test_an_upward_include_fails(self):
        status, err = self.run_on({
            "low/a.hpp": '#pragma once\n#include "mid/b.hpp"\n',
            "mid/b.hpp": "#pragma once\n",
            "low/tests/a_test.cpp": '#include "high/c.hpp"\n',
            "high/c.hpp": "#pragma once\n",
        })
        self.assertEqual(status, 1)
        self.assertEqual(err[:2], [
            "low/a.hpp:2: includes mid/b.hpp, but low doesn't stand on mid",
            "low/tests/a_test.cpp:1: includes high/c.hpp, but low doesn't stand on high",
        ])

    def test_a_link_below_or_in_a_circle_fails(self):
        status, err = self.run_on({"low/a.hpp": "#pragma once\n"}, table="""
low    low/    mid
mid    mid/    low
""")
        self.assertEqual(status, 1)
        self.assertIn("the layer low stands on mid, declared below it", err)
        self.assertIn("the layers low and mid stand on each other", err)

    def test_headers_in_a_circle_fail(self):
        status, err = self.run_on({
            "mid/a.hpp": '#pragma once\n#include "mid/b.hpp"\n',
            "mid/b.hpp": '#pragma once\n#include "mid/c.hpp"\n',
            "mid/c.hpp": '#pragma once\n#include "mid/a.hpp"\n',
        })
        self.assertEqual(status, 1)
        self.assertIn("headers include each other: mid/a.hpp -> mid/b.hpp -> mid/c.hpp -> mid/a.hpp", err)


if __name__ == "__main__":
    unittest.main()
