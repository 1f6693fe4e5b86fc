#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: a tree that keeps to its table passes; an
include of a layer above, a link to a layer declared below, two layers standing on each other,
headers including each other in a circle, folders of the framework including each other, and a
table that says other than the CMake link lines each fail with a line that names them."""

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
    def run_on(self, files, table=TABLE, circles=""):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            with open(os.path.join(root, "layers.txt"), "w") as f:
                f.write(table)
            command = [sys.executable, SCRIPT, root, "--table", os.path.join(root, "layers.txt")]
            with open(os.path.join(root, "circles.txt"), "w") as f:
                f.write(circles)
            command += ["--circles", os.path.join(root, "circles.txt")]
            done = subprocess.run(command, capture_output=True, text=True)
            self.out = done.stdout.splitlines()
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


    # One library over the framework's folders, so that only the folder rule can object.
    FRAMEWORK = "quarn  quarn/  -\n"
    # el -> text -> edit -> el, each step from another header, so no header circle hides it.
    RING = {
        "quarn/quarn/el/el.hpp": '#pragma once\n#include "quarn/quarn/text/run.hpp"\n',
        "quarn/quarn/text/run.hpp": '#pragma once\n#include "quarn/quarn/edit/doc.hpp"\n',
        "quarn/quarn/edit/doc.hpp": '#pragma once\n#include "quarn/quarn/el/id.hpp"\n',
        "quarn/quarn/el/id.hpp": "#pragma once\n",
    }

    def test_folders_in_a_circle_fail(self):
        ring_fault = ("folders include each other: quarn/quarn/edit -> quarn/quarn/el -> quarn/quarn/text"
                      " -> quarn/quarn/edit (quarn/quarn/edit/doc.hpp includes quarn/quarn/el/id.hpp;"
                      " quarn/quarn/el/el.hpp includes quarn/quarn/text/run.hpp;"
                      " quarn/quarn/text/run.hpp includes quarn/quarn/edit/doc.hpp)")
        cases = [
            ("three folders of the framework", self.RING, [ring_fault]),
            ("the same includes one way", {**self.RING, "quarn/quarn/edit/doc.hpp": "#pragma once\n"}, []),
            ("two concept folders of the runtime", {
                "quarn/quarn/runtime/scroll/step.cpp": '#include "quarn/quarn/runtime/hit/hit.hpp"\n',
                "quarn/quarn/runtime/hit/hit.hpp": "#pragma once\n",
                "quarn/quarn/runtime/hit/hit.cpp": '#include "quarn/quarn/runtime/scroll/step.hpp"\n',
                "quarn/quarn/runtime/scroll/step.hpp": "#pragma once\n",
            }, ["folders include each other: quarn/quarn/runtime/hit -> quarn/quarn/runtime/scroll"
                " -> quarn/quarn/runtime/hit (quarn/quarn/runtime/hit/hit.cpp includes"
                " quarn/quarn/runtime/scroll/step.hpp; quarn/quarn/runtime/scroll/step.cpp includes"
                " quarn/quarn/runtime/hit/hit.hpp)"]),
            # A subfolder is a folder of its own: motion/scene.cpp and motion/scene/ are two.
            ("a folder and its subfolder", {
                "quarn/motion/scene.cpp": '#include "quarn/motion/scene/props.hpp"\n',
                "quarn/motion/scene.hpp": "#pragma once\n",
                "quarn/motion/scene/props.hpp": "#pragma once\n",
                "quarn/motion/scene/props.cpp": '#include "quarn/motion/scene.hpp"\n',
            }, ["folders include each other: quarn/motion -> quarn/motion/scene -> quarn/motion"
                " (quarn/motion/scene.cpp includes quarn/motion/scene/props.hpp;"
                " quarn/motion/scene/props.cpp includes quarn/motion/scene.hpp)"]),
            # Tests and tools stand above the folders they serve; a runtime folder's subfolders
            # are the folder.
            ("tests, tools and subfolders of one concept", {
                "quarn/quarn/el/el.hpp": '#pragma once\n#include "quarn/quarn/text/run.hpp"\n',
                "quarn/quarn/text/run.hpp": "#pragma once\n",
                "quarn/quarn/text/tests/run_test.cpp": '#include "quarn/quarn/el/el.hpp"\n',
                "quarn/quarn/text/tools/dump.cpp": '#include "quarn/quarn/el/el.hpp"\n',
                "quarn/quarn/runtime/frame/step/step.cpp": '#include "quarn/quarn/runtime/frame/clock.hpp"\n',
                "quarn/quarn/runtime/frame/clock.hpp": '#pragma once\n#include "quarn/quarn/runtime/frame/step/step.hpp"\n',
                "quarn/quarn/runtime/frame/step/step.hpp": "#pragma once\n",
            }, []),
        ]
        for name, files, faults in cases:
            with self.subTest(name):
                status, err = self.run_on(files, table=self.FRAMEWORK, circles="")
                self.assertEqual((status, [e for e in err if not e.startswith("check-layers:")]),
                                 (1 if faults else 0, faults))

    def test_known_circles_pass_printed_and_go_when_broken(self):
        known = "quarn/quarn/el quarn/quarn/text quarn/quarn/edit\n"
        status, err = self.run_on(self.RING, table=self.FRAMEWORK, circles=known)
        self.assertEqual((status, err), (0, []))
        self.assertEqual(self.out, ["check-layers: a known circle of 3 folders remains: "
                                    "quarn/quarn/edit -> quarn/quarn/el -> quarn/quarn/text -> quarn/quarn/edit"])
        # A pattern covers folders that are renamed or merged while the circle is broken up.
        status, err = self.run_on(self.RING, table=self.FRAMEWORK, circles="quarn/quarn/e* quarn/quarn/text\n")
        self.assertEqual(status, 0)
        # A circle bigger than its entry fails: the list only shrinks.
        status, err = self.run_on(self.RING, table=self.FRAMEWORK, circles="quarn/quarn/el quarn/quarn/text\n")
        self.assertEqual(status, 1)
        self.assertTrue(err[0].startswith("folders include each other: quarn/quarn/edit -> "), err)
        # Once broken, its entry is a fault until it is dropped.
        fixed = {**self.RING, "quarn/quarn/edit/doc.hpp": "#pragma once\n"}
        status, err = self.run_on(fixed, table=self.FRAMEWORK, circles=known)
        self.assertEqual(status, 1)
        self.assertIn("the known circle quarn/quarn/el quarn/quarn/text quarn/quarn/edit is gone: drop it from"
                      " KNOWN_CIRCLES", err)

    def test_the_table_keeps_to_the_cmake_links(self):
        files = {"low/a.hpp": "#pragma once\n", "mid/b.hpp": '#pragma once\n#include "low/a.hpp"\n'}
        cases = [
            ("the same links", "target_link_libraries(mid PUBLIC low)\nadd_library(high)\n"
             "target_link_libraries(high PRIVATE mid Threads::Threads)\n", []),
            ("a link through another target", "target_link_libraries(mid PUBLIC low_impl)\n"
             "target_link_libraries(low_impl PUBLIC low)\ntarget_link_libraries(high PUBLIC\n  mid)\n", []),
            ("a test's target links the test support itself", "target_link_libraries(mid PUBLIC low)\n"
             "target_link_libraries(kestrin_test_support INTERFACE)\n"
             "kestrin_test(NAME mid_tests SOURCES t.cpp LIBS mid)\n", []),
            ("a link the table has and the target lacks", "target_link_libraries(mid PUBLIC low)\n"
             "target_link_libraries(high PUBLIC low)\n",
             ["the layer high links mid in the table, but the target high doesn't link it"]),
            ("a link the target has and the table lacks", "target_link_libraries(mid PUBLIC low)\n"
             "target_link_libraries(high PUBLIC mid)\ntarget_link_libraries(low PUBLIC mid)\n",
             ["the target low links mid, but the layer low doesn't stand on mid in the table"]),
            ("a program's target named with dashes", "target_link_libraries(mid PUBLIC low)\n"
             "add_executable(high-tool t.cpp)\ntarget_link_libraries(high-tool PRIVATE low)\n",
             ["the layer high_tool links mid in the table, but the target high-tool doesn't link it"]),
        ]
        table = TABLE + "high_tool             tool/      mid\nmid_tests             mid/tests/ mid\n"
        for name, cmake, faults in cases:
            with self.subTest(name):
                status, err = self.run_on({**files, "CMakeLists.txt": cmake}, table=table, circles="")
                self.assertEqual((status, [e for e in err if not e.startswith("check-layers:")]),
                                 (1 if faults else 0, faults))


if __name__ == "__main__":
    unittest.main()
