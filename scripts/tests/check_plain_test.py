#!/usr/bin/env python3
"""scripts/check-plain on a small build folder of batches, with the real compiler: a library's
source that compiles only after a neighbour's include fails the check, a sound batch passes, and
a test suite's batch is read only with --tests."""

import json
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-plain")

SOUND = "#include <algorithm>\nint first();\nint first() { return std::min({3, 1, 2}); }\n"
# Compiles only after SOUND: std::min of a list is declared by <algorithm>.
LEANING = "int second();\nint second() { return std::min({3, 1, 2}); }\n"
# A header's function without `inline`: defined again in every unit that includes the header.
EVERYWHERE = "int once() { return 1; }\n"
INLINE = "inline int once() { return 1; }\n"
USES_HEADER = '#include "once.hpp"\nint use();\nint use() { return once(); }\n'


def build_folder(root, batches):
    """A build folder whose compile database holds one entry per batch {target: [(name, text)]};
    a name ending in .hpp is a header beside the sources, not in the batch."""
    src, build = os.path.join(root, "src"), os.path.join(root, "build")
    os.makedirs(src, exist_ok=True)
    database = []
    for target, sources in batches.items():
        folder = os.path.join(build, f"{target}_batches")
        os.makedirs(folder, exist_ok=True)
        lines = ["// Generated: a batch."]
        for name, text in sources:
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
            if name.endswith(".hpp"):
                continue
            lines.append(f'#include "{os.path.relpath(os.path.join(src, name), folder)}"')
        batch = os.path.join(folder, "batch_0.cpp")
        with open(batch, "w") as f:
            f.write("\n".join(lines) + "\n")
        database.append({"directory": build, "file": batch,
                         "command": f"c++ -std=gnu++20 -Wall -Werror -MD -MT x.o -MF x.o.d -o {target}.o -c {batch}"})
    with open(os.path.join(build, "compile_commands.json"), "w") as f:
        json.dump(database, f)
    return build


def check(build, *flags):
    return subprocess.run([sys.executable, CHECK, build, "-j", "2", *flags], capture_output=True, text=True)


def main():
    cases = [
        # (batches, flags, fails, a text the output must hold)
        ({"lib": [("a.cpp", SOUND), ("b.cpp", SOUND)]}, [], False, "2 sources compile on their own"),
        ({"lib": [("a.cpp", SOUND), ("b.cpp", LEANING)]}, [], True, "b.cpp: doesn't compile on its own"),
        ({"lib": [("a.cpp", SOUND)], "lib_tests": [("t.cpp", SOUND), ("u.cpp", LEANING)]}, [], False,
         "1 source compiles on its own"),
        ({"lib": [("a.cpp", SOUND)], "lib_tests": [("t.cpp", SOUND), ("u.cpp", LEANING)]}, ["--tests"], True,
         "u.cpp: doesn't compile on its own"),
        ({"lib": [("once.hpp", EVERYWHERE), ("a.cpp", SOUND), ("b.cpp", USES_HEADER)]}, [], True, "once.hpp:1: 'int once()' is defined in a header without `inline`"),
        ({"lib": [("once.hpp", INLINE), ("a.cpp", SOUND), ("b.cpp", USES_HEADER)]}, [], False,
         "2 sources compile on their own"),
    ]
    failures = 0
    for i, (batches, flags, fails, text) in enumerate(cases):
        with tempfile.TemporaryDirectory() as root:
            done = check(build_folder(root, batches), *flags)
            output = done.stdout + done.stderr
            if (done.returncode != 0) != fails or text not in output:
                failures += 1
                print(f"case {i}: status {done.returncode}, expected {'failure' if fails else 'success'} "
                      f"with {text!r}:\n{output}")
    if failures:
        sys.exit(1)
    print("PASS")


if __name__ == "__main__":
    main()
