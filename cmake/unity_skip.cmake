# With KESTRIN_UNITY_TESTS on (the test command), these test executables compile their sources a
# batch at a time. Each was checked to build and to run the same tests with the same results when
# batched; add an executable here after checking that too.
set(KESTRIN_UNITY_TEST_TARGETS quarn_text_tests kestrin_core_input_tests quarn_motion_tests kestrin_cli_tests)

# Their sources compiled on their own: each declares a helper in an anonymous namespace by a name
# a neighbour in its batch also declares, or derives a named class from one in an anonymous
# namespace (an error in an included file). Paths from the project root.
set(KESTRIN_UNITY_SKIP
    core/tests/input/hub_frame_test.cpp
    core/tests/input/json_read_test.cpp
    core/tests/input/json_write_test.cpp
    core/tests/input/mochi_read_test.cpp
    quarn/motion/tests/presence_test.cpp
    quarn/motion/tests/props_test.cpp
    quarn/motion/tests/store_test.cpp
    quarn/motion/tests/trace_test.cpp
)
