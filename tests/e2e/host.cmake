# End-to-end tests registered with ctest (label e2e): each sub-folder of
# tests/e2e may bring a host.cmake that adds its tests.

# One ctest test SUITE.CASE per case that `cases.py --list` names in the
# folder of the calling host.cmake. They share the one Wine prefix, hence the
# resource lock.
function(add_e2e_cases suite timeout)
  set(script ${CMAKE_CURRENT_LIST_DIR}/cases.py)
  execute_process(COMMAND python3 ${script} --list
                  OUTPUT_VARIABLE cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  foreach(case ${cases})
    add_test(NAME e2e.${suite}.${case} COMMAND python3 ${script} ${case})
    set_tests_properties(e2e.${suite}.${case} PROPERTIES LABELS e2e TIMEOUT ${timeout} RESOURCE_LOCK wineprefix)
  endforeach()
endfunction()

file(GLOB E2E_HOST_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*/host.cmake)
foreach(file ${E2E_HOST_FILES})
  include(${file})
endforeach()
