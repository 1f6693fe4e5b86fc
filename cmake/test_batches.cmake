# With KESTRIN_UNITY_TESTS on (the test command), every library, program and test executable
# compiles its sources a batch at a time: fewer compiler runs, each parsing GoogleTest and the
# headers a target's sources share once for several of them. Sources of one batch share their
# file-local names, so two files of one target can't each have a helper of one name.
#
# Targets compiled a source at a time even so (none today); name one here only with the reason.
set(KESTRIN_UNITY_EXCLUDE)
# Sources per batch. Most of a batch's time goes to the headers it parses, so larger batches
# compile the whole build in less time; smaller ones recompile less after an edit. The test
# command compiles each target whole (scripts/test).
set(KESTRIN_TEST_BATCH_SIZE 8 CACHE STRING "Sources per batch with KESTRIN_UNITY_TESTS")

# Sources compiled on their own even when their executable is batched, paths from the project root.
# A source belongs here when it can't share a unit with its neighbours (two file-local helpers of
# one name; a class derived from one in an anonymous namespace, which -Wsubobject-linkage rejects
# in an included file).
set(KESTRIN_UNITY_SKIP
    # Its fixture `Hosted` (the suite's name) meets the server's `Hosted` its neighbours use.
    core/tests/hub_devices_test.cpp
    # Test helpers, fixtures or constants of a name a neighbour has too, or a name a neighbour
    # brings into its scope.
    app/state/tests/editor_test.cpp
    app/state/tests/keys_test.cpp
    app/state/tests/settings_test.cpp
    app/tests/two_cores_test.cpp
    app/view/tests/review_test.cpp
    app/view/tests/root_test.cpp
    app/view/tests/settings_test.cpp
    app/view/tests/window_keys_test.cpp
    app/view/tests/window_layout_test.cpp
    quarn/quarn/app/tests/app_spec_test.cpp
    quarn/quarn/render/tests/gpu/layers_test.cpp
    quarn/quarn/render/tests/gpu/probe_test.cpp
    quarn/quarn/render/tests/gpu/retained_test.cpp
    quarn/quarn/runtime/frame/step/tests/dispatch/elements_test.cpp
    quarn/quarn/runtime/frame/step/tests/finish/paint_pass_test.cpp
    quarn/quarn/runtime/frame/step/tests/finish/tooltip_test.cpp
    quarn/quarn/runtime/focus/tests/rebuild_test.cpp
    quarn/quarn/runtime/frame/tests/node_settled_test.cpp
    quarn/quarn/runtime/hit/tests/links_test.cpp
    quarn/quarn/runtime/paint/tests/pixel_snap_test.cpp
    quarn/quarn/runtime/place/tests/layout_only_test.cpp
    quarn/quarn/runtime/place/tests/layout_test.cpp
    quarn/quarn/runtime/place/tests/measure_test.cpp
    quarn/quarn/runtime/place/tests/virtual_stack_test.cpp
    quarn/quarn/runtime/pointer/tests/pointer_test.cpp
    # Replaces the global allocator, whose calls GCC then matches against the standard one's.
    quarn/quarn/el/tests/alloc/checking_allocator.cpp
    # File-local helpers or constants of a name a neighbour has too.
    app/view/cards/tiles.cpp
    quarn/kit/markdown/code.cpp
    quarn/kit/markdown/table.cpp
    quarn/motion/store/tick.cpp
    quarn/motion/store/tracks.cpp
    quarn/quarn/gpu/swapchain.cpp
    quarn/quarn/text/tests/probe/cursor_modes.cpp
    quarn/themes/meridane/themes.cpp
    # Members of file-local types.
    core/hub/host/host.cpp
    core/server/web/connection.cpp
    quarn/quarn/record/writer.cpp
    quarn/quarn/text/rasterize.cpp
    # Asks SQLite for the pre-update hook before its header is first read.
    core/store/card_index.cpp
    # Builds its kernels a second time for the fused multiply-add instruction, between pragmas
    # that must enclose nothing else.
    quarn/motion/spring.cpp
    # Stands in for functions of libraries the program loads late, under their C names.
    cli/deferred_libraries.cpp
    # Inlined beside its neighbours, GCC sees an optional read before it is set where it is not.
    app/updater/platform/signature.cpp
    # Fixtures in an anonymous namespace with their tests outside it (-Wsubobject-linkage), or a
    # helper of a name a neighbour has too.
    app/updater/tests/end_to_end_test.cpp
    app/updater/tests/release_tool_test.cpp
    app/updater/tests/service_test.cpp
    app/updater/tests/stage_test.cpp
    app/updater/tests/transport_test.cpp
    # Read after a neighbour's Xlib header, whose macros (None) meet the menu tree's names.
    quarn/quarn/platform/x11/hot_keys.cpp
    quarn/quarn/platform/x11/tray.cpp
)

# kestrin_test_batches' step: the batch so far becomes one generated source.
macro(kestrin_flush_test_batch)
  if(batch)
    set(file ${dir}/batch_${count}.cpp)
    set(text "// Generated: ${target}'s sources compiled as one unit.\n")
    foreach(member ${batch})
      file(RELATIVE_PATH rel ${dir} ${member})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    # Rewritten only when it changes, so a new configure compiles no batch again.
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
    list(APPEND result ${file})
    math(EXPR count "${count} + 1")
    set(batch)
  endif()
endmacro()

# kestrin_test_batches(out target source_dir binary_dir source...): the sources to compile for
# `target`, batched; relative sources are found from `source_dir`, the batches are written below
# `binary_dir`. Each batch is a generated file that includes its sources by paths relative to
# itself, so the batch reads the same in every checkout and ccache finds it again from a clone at
# another path. A source the build generates, or one with flags of its own, is compiled alone.
function(kestrin_test_batches out target source_dir binary_dir)
  set(result)
  set(batch)
  set(count 0)
  set(dir ${binary_dir}/${target}_batches)
  set(batched)
  foreach(src ${ARGN})
    if(src MATCHES "^\\$<")
      list(APPEND result ${src})
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${source_dir})
    file(RELATIVE_PATH from_root ${PROJECT_SOURCE_DIR} ${abs})
    string(FIND "${abs}" "${PROJECT_BINARY_DIR}/" in_build)
    set(alone FALSE)
    if(NOT abs MATCHES "\\.cpp$" OR from_root IN_LIST KESTRIN_UNITY_SKIP OR from_root MATCHES "^\\.\\./"
       OR in_build EQUAL 0)
      set(alone TRUE)
    else()
      foreach(own COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES OBJECT_DEPENDS)
        get_source_file_property(value ${abs} DIRECTORY ${source_dir} ${own})
        if(value)
          set(alone TRUE)
        endif()
      endforeach()
    endif()
    if(alone)
      list(APPEND result ${abs})
    else()
      list(APPEND batched ${abs})
    endif()
  endforeach()
  # As few batches as the size allows, of even sizes (18 sources: 6, 6, 6 rather than 8, 8, 2).
  list(LENGTH batched total)
  math(EXPR batches "(${total} + ${KESTRIN_TEST_BATCH_SIZE} - 1) / ${KESTRIN_TEST_BATCH_SIZE}")
  if(batches GREATER 0)
    math(EXPR per_batch "(${total} + ${batches} - 1) / ${batches}")
  endif()
  foreach(abs ${batched})
    list(APPEND batch ${abs})
    list(LENGTH batch size)
    if(size EQUAL per_batch)
      kestrin_flush_test_batch()
    endif()
  endforeach()
  kestrin_flush_test_batch()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every target declared in `dir` and the folders below it.
function(kestrin_declared_targets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kestrin_declared_targets(below ${sub})
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Compiles the sources of every compiled target a batch at a time; called once every folder has
# declared its targets.
function(kestrin_batch_targets)
  kestrin_declared_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR target IN_LIST KESTRIN_UNITY_EXCLUDE)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(srcs ${target} SOURCES)
    # A single source gains nothing from a batch.
    set(sources ${srcs})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 2)
      continue()
    endif()
    kestrin_test_batches(srcs ${target} ${source_dir} ${binary_dir} ${srcs})
    set_property(TARGET ${target} PROPERTY SOURCES ${srcs})
  endforeach()
endfunction()

# The optimisation of test executables' own sources, after the build type's (the test command gives
# -Og): a suite's code runs once per test, so -O2's extra compile time is never paid back, while
# the libraries under test keep the build's optimisation.
set(KESTRIN_TEST_OPTIMIZE "" CACHE STRING "Optimisation flag of the test executables' own sources")
function(kestrin_optimize_tests)
  if(NOT KESTRIN_TEST_OPTIMIZE)
    return()
  endif()
  kestrin_declared_targets(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_tests?$")
      target_compile_options(${target} PRIVATE ${KESTRIN_TEST_OPTIMIZE})
    endif()
  endforeach()
endfunction()
