# add_tool_library(NAME SOURCES... LIBS ...): a static library of the tools'
# code, NAME for the tools and, on Linux, NAME_san with the sanitizers for the
# unit tests. LIBS are linked as they are into NAME and with _san appended
# into NAME_san, so that each variant takes the matching libraries below it.
include_guard(GLOBAL)

function(add_tool_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBS")
  find_package(ZLIB REQUIRED)  # its target is seen in the calling folder only
  set(variants ${name})
  if(NOT WIN32)
    list(APPEND variants ${name}_san)
  endif()
  foreach(variant ${variants})
    add_library(${variant} STATIC ${ARG_SOURCES})
    target_include_directories(${variant} PUBLIC ${CMAKE_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(${variant} PRIVATE -Wall -Wextra)
    target_link_libraries(${variant} PUBLIC ZLIB::ZLIB)
    if(variant STREQUAL "${name}_san")
      list(TRANSFORM ARG_LIBS APPEND _san OUTPUT_VARIABLE libs)
      target_compile_options(${variant} PRIVATE ${SANITIZE_FLAGS})
    else()
      set(libs ${ARG_LIBS})
    endif()
    target_link_libraries(${variant} PUBLIC ${libs})
  endforeach()
endfunction()
