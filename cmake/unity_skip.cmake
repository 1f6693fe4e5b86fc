# Test sources compiled on their own when a test executable's sources are compiled a batch at a
# time (KESTRIN_UNITY_TESTS): each declares a helper by a name a neighbour in its batch also
# declares, or derives a named class from one in an anonymous namespace, which only a source of
# its own may do. Paths from the project root.
set(KESTRIN_UNITY_SKIP
    app/tests/two_cores_test.cpp
    app/updater/tests/stage_test.cpp
    app/updater/tests/transport_test.cpp
    core/tests/hub_devices_test.cpp
    core/tests/hub_identity_test.cpp
    core/tests/input/hub_frame_test.cpp
    core/tests/input/json_read_test.cpp
    core/tests/input/json_write_test.cpp
    core/tests/input/mochi_read_test.cpp
    core/tests/sync_serve_test.cpp
    quarn/motion/tests/presence_test.cpp
    quarn/motion/tests/props_test.cpp
    quarn/motion/tests/store_test.cpp
    quarn/motion/tests/trace_test.cpp
    quarn/quarn/app/tests/app_spec_test.cpp
    quarn/quarn/edit/tests/replace_test.cpp
    quarn/quarn/el/tests/el_record_test.cpp
    quarn/quarn/el/tests/handler_test.cpp
)
