# find_package(VemixSfx): the installed sfxbuild and its stubs, the function
# vemixsfx_add_program() and the CPack route (CPACK_GENERATOR External).
# Every path is taken relative to this file, so that the installed tree may
# be moved as a whole (lib/cmake/VemixSfx lies three levels below the prefix).
get_filename_component(VemixSfx_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

set(VemixSfx_SFXBUILD "${VemixSfx_PREFIX}/bin/sfxbuild")
set(VemixSfx_SFXRUN "${VemixSfx_PREFIX}/bin/sfxrun")
set(VemixSfx_STUB_WIN32 "${VemixSfx_PREFIX}/share/vemix-sfx/sfxstub.exe")
set(VemixSfx_STUB_WIN64 "${VemixSfx_PREFIX}/share/vemix-sfx/sfxstub-win64.exe")

set(VemixSfx_FOUND TRUE)
foreach(part VemixSfx_SFXBUILD VemixSfx_STUB_WIN32)
  if(NOT EXISTS "${${part}}")
    set(VemixSfx_FOUND FALSE)
    set(VemixSfx_NOT_FOUND_MESSAGE "${${part}} is missing: the VemixSfx installation is incomplete")
    return()
  endif()
endforeach()

if(NOT TARGET VemixSfx::sfxbuild)
  add_executable(VemixSfx::sfxbuild IMPORTED)
  set_target_properties(VemixSfx::sfxbuild PROPERTIES IMPORTED_LOCATION "${VemixSfx_SFXBUILD}")
endif()

# The stub both routes use unless told otherwise: win32 (the shipped one), win64
# (for programs tried under a Wine that runs 64-bit programs only) or a file.
set(VEMIXSFX_STUB win32 CACHE STRING "Stub of self-extracting programs: win32, win64 or a stub image file")

include("${CMAKE_CURRENT_LIST_DIR}/VemixSfxProgram.cmake")

# CPack: with CPACK_GENERATOR External, cpack stages the install tree and runs
# this package's script on it. Set here so that `find_package(VemixSfx)` and
# `set(CPACK_GENERATOR External)` before `include(CPack)` are all a project
# needs; a project may set any of these itself.
if(NOT DEFINED CPACK_EXTERNAL_PACKAGE_SCRIPT)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VemixSfxCPack.cmake")
endif()
if(NOT DEFINED CPACK_EXTERNAL_ENABLE_STAGING)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
endif()
set(CPACK_VEMIXSFX_SFXBUILD "${VemixSfx_SFXBUILD}")
if(NOT DEFINED CPACK_VEMIXSFX_STUB)
  set(CPACK_VEMIXSFX_STUB "${VEMIXSFX_STUB}")
endif()
