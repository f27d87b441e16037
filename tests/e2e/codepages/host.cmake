# Code pages: the tool's names against Python's codecs, and the Linux build's
# conversion against the Windows build's under Wine. The cases need this dump.
add_executable(code_page_dump ${CMAKE_CURRENT_LIST_DIR}/code_page_dump.cpp)
target_link_libraries(code_page_dump PRIVATE toolcommon)
set_target_properties(code_page_dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
