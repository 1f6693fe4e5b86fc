# Draws the paragraph picture and compares it with the golden PNG byte for byte (the picture
# is made of whole-pixel rectangles, so any difference is a change in layout).
execute_process(COMMAND ${PROBE} png ${ACTUAL} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "quarn-text-probe exited with ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GOLDEN} ${ACTUAL} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "paragraph picture differs from ${GOLDEN}; actual in ${ACTUAL}")
endif()
