# Runs hl-dump on INPUT as LANG and compares its lines with GOLDEN byte for byte.
execute_process(COMMAND ${DUMP} --lang ${LANG} ${INPUT} OUTPUT_FILE ${ACTUAL} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "hl-dump failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ACTUAL} ${GOLDEN} RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "hl-dump output ${ACTUAL} differs from ${GOLDEN}")
endif()
