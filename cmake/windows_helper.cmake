# add_windows_helper(NAME [WIN32] SOURCES ... [LIBS ...] [COMPILE ...] [LINK ...]):
# a Windows-side program of the tests or the benchmarks, linked statically so
# that it runs under Wine on its own, and put in the build tree's root, where
# the scripts look for it.
function(add_windows_helper name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "WIN32" "" "SOURCES;LIBS;COMPILE;LINK")
  set(kind)
  if(ARG_WIN32)
    set(kind WIN32)
  endif()
  add_executable(${name} ${kind} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -Wall -Wextra ${ARG_COMPILE})
  target_link_options(${name} PRIVATE -static ${ARG_LINK})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
