# A module is one library made of every source below its folder (tests excluded),
# with its GoogleTest suite built from <folder>/tests.
function(kestrin_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Which targets the test command compiles a batch at a time (KESTRIN_UNITY_TESTS).
include(${CMAKE_CURRENT_LIST_DIR}/test_batches.cmake)

# kestrin_test(NAME name SOURCES ... LIBS ... [DEADLINE suite...])
# The suites named in DEADLINE drive real programs, sockets or terminals against deadlines that
# a loaded machine can miss; they carry the ctest label `deadline`, which the test command
# retries (a real fault fails every run). Every other test runs once.
function(kestrin_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;DEADLINE" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kestrin_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_DEADLINE)
    list(TRANSFORM T_DEADLINE APPEND ".*")
    list(JOIN T_DEADLINE ":" deadline)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER ${deadline}
                         PROPERTIES TIMEOUT 300 LABELS deadline)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_FILTER -${deadline} PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# kestrin_build_paths(target NAME value [NAME value]...)
# Paths of this checkout or build that a target's sources read (fixtures, goldens, a program the
# tests run): each NAME is a `const char* const` in the global namespace, declared in a generated
# header included into every source of the target and defined in one generated source. A path on
# the compiler's command line (-DNAME="/checkout/...") would make every object of the target
# differ between two checkouts, so ccache could share none of them; this way only the one small
# source differs. A value may hold generator expressions ($<TARGET_FILE:...>).
function(kestrin_build_paths target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths)
  set(header "// Paths of this build for ${target}, defined in build_paths.cpp (kestrin_build_paths).\n#pragma once\n")
  set(source "#include \"build_paths.hpp\"\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    string(APPEND header "extern const char* const ${name};\n")
    string(APPEND source "const char* const ${name} = R\"path(${value})path\";\n")
  endwhile()
  file(CONFIGURE OUTPUT ${dir}/build_paths.hpp CONTENT "${header}")
  file(GENERATE OUTPUT ${dir}/build_paths.cpp CONTENT "${source}")
  target_sources(${target} PRIVATE ${dir}/build_paths.cpp)
  set_source_files_properties(${dir}/build_paths.cpp PROPERTIES GENERATED ON)
  target_compile_options(${target} PRIVATE "SHELL:-include ${dir}/build_paths.hpp")
endfunction()

# A static library of the module's sources, or an interface library while it has none yet:
#   kestrin_library(name dir [SOURCES file...] [LINKS lib...])
# takes every source below `dir` (none when `dir` is empty) and the files named, and links the
# libraries it stands on; those are the only modules its sources may include.
function(kestrin_library name dir)
  cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
  set(srcs ${L_SOURCES})
  if(dir)
    kestrin_sources(found ${dir})
    list(APPEND srcs ${found})
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  if(L_LINKS)
    target_link_libraries(${name} ${scope} ${L_LINKS})
  endif()
  set(${name}_SCOPE ${scope} PARENT_SCOPE)
endfunction()

# The project's static libraries `target` stands on, each before the ones it links, e.g. to
# put them ahead of other archives on a link line.
function(kestrin_archives out target)
  set(order)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT TARGET ${lib} OR lib MATCHES "::")
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL STATIC_LIBRARY)
      list(REMOVE_ITEM order ${lib})
      list(APPEND order ${lib})
    endif()
    get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  set(${out} ${order} PARENT_SCOPE)
endfunction()

# kestrin_golden_test(name COMMAND program arg... GOLDEN file [STDIN file] [WORKING_DIRECTORY dir])
# A test that runs the command and compares what it prints with the reviewed golden file byte
# for byte; a differing output is kept beside the build as <name>.actual.
function(kestrin_golden_test name)
  cmake_parse_arguments(G "" "GOLDEN;STDIN;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  set(dir)
  if(G_WORKING_DIRECTORY)
    set(dir WORKING_DIRECTORY ${G_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${G_COMMAND}" -DGOLDEN=${G_GOLDEN} -DSTDIN=${G_STDIN}
                   -DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/${name}.actual
                   -P ${PROJECT_SOURCE_DIR}/cmake/compare_output.cmake
           ${dir})
endfunction()

# kestrin_window_test(name [GPU] [NO_VALIDATION] [WM] [TIMEOUT seconds] [ENVIRONMENT var=value...]
#                     COMMAND program arg...)
# A test that needs an X display (label `window`; the script or xvfb-run gives it one of its
# own). GPU draws on lavapipe, with the validation layer unless NO_VALIDATION. WM marks a test
# that wants a window manager (label `wm`): it exits 77, counted as skipped, when none is
# installed. TIMEOUT is 120 seconds unless given.
function(kestrin_window_test name)
  cmake_parse_arguments(W "GPU;NO_VALIDATION;WM" "TIMEOUT" "COMMAND;ENVIRONMENT" ${ARGN})
  add_test(NAME ${name} COMMAND ${W_COMMAND})
  set(labels window)
  set(extra)
  if(W_WM)
    list(APPEND labels wm)
    list(APPEND extra SKIP_RETURN_CODE 77)
  endif()
  if(NOT W_TIMEOUT)
    set(W_TIMEOUT 120)
  endif()
  set(env ${W_ENVIRONMENT})
  if(W_GPU)
    list(APPEND env VK_ICD_FILENAMES=${QUARN_LAVAPIPE_ICD})
    if(NOT W_NO_VALIDATION)
      list(APPEND env QUARN_GPU_VALIDATION=1)
    endif()
    list(APPEND env LP_NUM_THREADS=2)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${W_TIMEOUT} ${extra})
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
