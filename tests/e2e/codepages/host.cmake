# Code pages: the tool's names against Python's codecs, and the Linux build's
# conversion against the Windows build's under Wine.
add_executable(code_page_dump ${CMAKE_CURRENT_LIST_DIR}/code_page_dump.cpp)
target_link_libraries(code_page_dump PRIVATE sfxbuildlib)
set_target_properties(code_page_dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

execute_process(COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/cases.py --list
                OUTPUT_VARIABLE E2E_CODEPAGE_CASES OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cases.py)
foreach(case ${E2E_CODEPAGE_CASES})
  add_test(NAME e2e.codepages.${case} COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/cases.py ${case})
  set_tests_properties(e2e.codepages.${case} PROPERTIES LABELS e2e TIMEOUT 600 RESOURCE_LOCK wineprefix)
endforeach()
