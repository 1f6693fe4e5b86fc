# With KESTRIN_UNITY_TESTS on (the test command), these test executables compile their sources a
# batch at a time: fewer compiler runs, each parsing GoogleTest and the tested library's headers
# once for several sources. Each was checked to build and to list and pass the same tests when
# batched; add an executable here after checking that too.
set(KESTRIN_UNITY_TEST_TARGETS
    quarn_text_tests kestrin_core_tests kestrin_core_input_tests quarn_motion_tests
    kestrin_cli_tests kestrin_base_tests quarn_tooling_tests quarn_window_tests
    quarn_kit_markdown_tests quarn_runtime_cx_tests quarn_runtime_selectable_tests
    quarn_kit_syntax_scan_tests quarn_runtime_paint_tests quarn_virtual_list_tests quarn_edit_tests
    quarn_el_tests kestrin_desktop_bridge_tests kestrin_desktop_editor_tests
    kestrin_desktop_state_tests kestrin_desktop_tests kestrin_desktop_view_gpu_tests
    kestrin_desktop_view_tests quarn_app_tests quarn_clipboard_tests quarn_edit_alloc_tests
    quarn_el_alloc_tests quarn_kit_gallery_gpu_tests quarn_kit_gallery_tests
    quarn_kit_markdown_render_tests quarn_kit_shell_tests quarn_kit_syntax_tests quarn_layout_tests
    quarn_render_gpu_tests quarn_render_tests quarn_runtime_dispatch_alloc_tests
    quarn_runtime_dispatch_tests quarn_runtime_draw_gpu_tests quarn_runtime_finish_tests
    quarn_runtime_flatten_tests quarn_runtime_focus_tests quarn_runtime_frame_step_tests
    quarn_runtime_frame_tests quarn_runtime_hit_tests quarn_runtime_input_alloc_tests
    quarn_runtime_input_keys_tests quarn_runtime_input_tests quarn_runtime_keys_tests
    quarn_runtime_place_tests quarn_runtime_pointer_tests
    quarn_runtime_scroll_tests quarn_runtime_text_layout_tests quarn_runtime_types_tests
    quarn_theme_tests quarn_tooling_run_gpu_tests quarn_tooling_run_tests quarn_window_run_tests)
# Sources per batch. Most of a batch's time goes to the headers it parses, so larger batches
# compile the whole build in less time; smaller ones recompile less after an edit. The test
# command compiles each target whole (scripts/test).
set(KESTRIN_TEST_BATCH_SIZE 8 CACHE STRING "Sources per batch with KESTRIN_UNITY_TESTS")

# The libraries and programs compiled a batch at a time as well (KESTRIN_UNITY_TESTS); sources of
# one batch share their file-local names, so two files of a library can't each have a helper of
# one name.
set(KESTRIN_UNITY_LIBRARIES
    edit-replay kestrin kestrin_base kestrin_cli kestrin_desktop kestrin_desktop_bridge
    kestrin_desktop_editor kestrin_desktop_keys kestrin_desktop_state kestrin_desktop_ui
    kestrin_desktop_updater kestrin_desktop_updater_tsan kestrin_desktop_view kestrin_hub
    kestrin_import kestrin_model kestrin_protocol kestrin_server kestrin_store quarn-element-probe
    quarn-frame-probe quarn-glyph-probe quarn-motion-scene-probe quarn-paint-probe quarn-text-probe
    quarn-window-demo quarn_app quarn_clipboard quarn_edit quarn_el quarn_gpu quarn_html
    quarn_key_diagnostics quarn_kit_kit quarn_kit_markdown quarn_kit_markdown_dump
    quarn_kit_markdown_render quarn_kit_markdown_render_dump quarn_kit_shell quarn_kit_syntax_scan
    quarn_layout quarn_layout_probe_lib quarn_memo quarn_motion quarn_pixels quarn_platform_x11
    quarn_present_time quarn_record quarn_render quarn_runtime_place quarn_runtime_build
    quarn_runtime_core quarn_runtime_cx quarn_runtime_dispatch quarn_runtime_finish
    quarn_runtime_flatten quarn_runtime_focus quarn_runtime_frame quarn_runtime_frame_step
    quarn_runtime_hit quarn_runtime_input quarn_runtime_input_keys quarn_runtime_keys
    quarn_runtime_paint quarn_runtime_pointer
    quarn_runtime_selectable quarn_runtime_testing quarn_runtime_text_layout quarn_runtime_types quarn_shortcuts
    quarn_text quarn_text_measure_tsan_tests quarn_theme quarn_theme_meridane quarn_tooling
    quarn_tooling_run quarn_virtual_list quarn_window quarn_window_draw)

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
    quarn/quarn/runtime/dispatch/tests/elements_test.cpp
    quarn/quarn/runtime/finish/tests/paint_pass_test.cpp
    quarn/quarn/runtime/finish/tests/tooltip_test.cpp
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

# Compiles the sources of each target of the two lists a batch at a time;
# called once every folder has declared its targets.
function(kestrin_batch_targets)
  foreach(target ${KESTRIN_UNITY_TEST_TARGETS} ${KESTRIN_UNITY_LIBRARIES})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(srcs ${target} SOURCES)
    kestrin_test_batches(srcs ${target} ${source_dir} ${binary_dir} ${srcs})
    set_property(TARGET ${target} PROPERTY SOURCES ${srcs})
  endforeach()
endfunction()
