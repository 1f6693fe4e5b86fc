# With KESTRIN_UNITY_TESTS on (the test command), these test executables compile their sources a
# batch at a time: fewer compiler runs, each parsing GoogleTest and the tested library's headers
# once for several sources. Each was checked to build and to list and pass the same tests when
# batched; add an executable here after checking that too.
set(KESTRIN_UNITY_TEST_TARGETS
    quarn_text_tests kestrin_core_tests kestrin_core_input_tests quarn_motion_tests kestrin_cli_tests
    kestrin_base_tests quarn_tooling_tests quarn_window_tests quarn_kit_markdown_tests quarn_runtime_cx_tests
    quarn_runtime_selectable_tests quarn_kit_syntax_scan_tests quarn_runtime_paint_tests quarn_virtual_list_tests
    quarn_edit_tests quarn_el_tests)
set(KESTRIN_TEST_BATCH_SIZE 8)

# Sources compiled on their own even when their executable is batched, paths from the project root.
# A source belongs here when it can't share a unit with its neighbours (two file-local helpers of
# one name; a class derived from one in an anonymous namespace, which -Wsubobject-linkage rejects
# in an included file).
set(KESTRIN_UNITY_SKIP
    # Its fixture `Hosted` (the suite's name) meets the server's `Hosted` its neighbours use.
    core/tests/hub_devices_test.cpp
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

# kestrin_test_batches(out target source...): the sources to compile for `target`, batched.
# Each batch is a generated file that includes its sources by paths relative to itself, so the
# batch reads the same in every checkout and ccache finds it again from a clone at another path.
function(kestrin_test_batches out target)
  set(result)
  set(batch)
  set(count 0)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(batched)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH from_root ${PROJECT_SOURCE_DIR} ${abs})
    if(NOT abs MATCHES "\\.cpp$" OR from_root IN_LIST KESTRIN_UNITY_SKIP)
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
