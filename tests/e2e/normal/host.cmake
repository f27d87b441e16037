# The stub in normal mode under Wine: one ctest test per case of cases.py.
# They share one Wine prefix, hence the resource lock.
execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/cases.py --list
                OUTPUT_VARIABLE E2E_NORMAL_CASES OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cases.py)
foreach(case ${E2E_NORMAL_CASES})
  add_test(NAME e2e.normal.${case} COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/cases.py ${case})
  set_tests_properties(e2e.normal.${case} PROPERTIES LABELS e2e TIMEOUT 600 RESOURCE_LOCK wineprefix)
endforeach()
