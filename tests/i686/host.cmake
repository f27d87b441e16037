# The shipped i686 image run in Unicorn next to the host build (label i686):
# one ctest test per case of scenarios.py, and the runner's own tests. Debian's
# python3-unicorn is importable only by the system interpreter.
set(I686_PYTHON /usr/bin/python3)
execute_process(COMMAND ${I686_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scenarios.py --list
                OUTPUT_VARIABLE I686_CASES OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/scenarios.py)
string(REPLACE "\n" ";" I686_CASES "${I686_CASES}")
foreach(case ${I686_CASES})
  add_test(NAME i686.${case} COMMAND ${I686_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/scenarios.py ${case})
  set_tests_properties(i686.${case} PROPERTIES LABELS i686 TIMEOUT 600)
endforeach()
add_test(NAME i686.runner COMMAND ${I686_PYTHON} -m unittest discover -s ${CMAKE_CURRENT_LIST_DIR} -p "*_test.py")
set_tests_properties(i686.runner PROPERTIES LABELS i686 TIMEOUT 600)
