# Pads the linked stub with zero bytes to exactly SIZE bytes; fails when the
# linked image is already larger.
file(SIZE ${INPUT} linked)
if(linked GREATER SIZE)
  message(FATAL_ERROR "stub image is ${linked} bytes, over the ${SIZE}-byte budget")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${INPUT} ${OUTPUT}.tmp)
execute_process(COMMAND truncate -s ${SIZE} ${OUTPUT}.tmp RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot pad ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
message(STATUS "stub image: ${linked} bytes linked, padded to ${SIZE}")
