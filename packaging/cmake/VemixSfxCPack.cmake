# cpack's External generator runs this script on the staged install tree
# (CPACK_TEMPORARY_DIRECTORY) and copies the program it makes to the build
# folder: <CPACK_VEMIXSFX_FILE_NAME>.exe, by default
# <CPACK_PACKAGE_NAME>-<CPACK_PACKAGE_VERSION>.exe.
#
# From the usual variables: CPACK_PACKAGE_NAME (product name, banner),
# CPACK_PACKAGE_VERSION (product version), CPACK_PACKAGE_VENDOR (company),
# CPACK_PACKAGE_DESCRIPTION_SUMMARY (description), CPACK_PACKAGE_ICON (the
# program's icon when it is a .ico file), CPACK_PACKAGE_INSTALL_DIRECTORY (the
# folder under %LOCALAPPDATA%\Programs). Ours, all optional:
# CPACK_VEMIXSFX_DESTINATION, _SETUP, _BANNER, _INFO_FILE, _ICON, _CODEPAGE,
# _COPYRIGHT, _ADMIN, _STUB, _FILE_NAME and _OPTIONS (more sfxbuild options).
if(NOT CPACK_VEMIXSFX_SFXBUILD)
  message(FATAL_ERROR "CPACK_VEMIXSFX_SFXBUILD is not set: call find_package(VemixSfx) before include(CPack)")
endif()

set(tree "${CPACK_TEMPORARY_DIRECTORY}")
# The staged tree lies under CPACK_PACKAGING_INSTALL_PREFIX when a project
# sets one; the program extracts what lies below it.
if(CPACK_PACKAGING_INSTALL_PREFIX AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/"
   AND IS_DIRECTORY "${tree}${CPACK_PACKAGING_INSTALL_PREFIX}")
  string(APPEND tree "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()

set(name "${CPACK_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}")
set(file_name "${name}-${version}")
if(CPACK_VEMIXSFX_FILE_NAME)
  set(file_name "${CPACK_VEMIXSFX_FILE_NAME}")
endif()

set(folder "${CPACK_PACKAGE_INSTALL_DIRECTORY}")
if(NOT folder)
  set(folder "${name}")
endif()
set(destination "%LOCALAPPDATA%\\Programs\\${folder}")
if(CPACK_VEMIXSFX_ADMIN)
  set(destination "%ProgramFiles%\\${folder}")
endif()
if(DEFINED CPACK_VEMIXSFX_DESTINATION)
  set(destination "${CPACK_VEMIXSFX_DESTINATION}")
endif()

set(banner "${name} ${version}")
if(DEFINED CPACK_VEMIXSFX_BANNER)
  set(banner "${CPACK_VEMIXSFX_BANNER}")
endif()

set(icon "${CPACK_VEMIXSFX_ICON}")
if(NOT icon AND CPACK_PACKAGE_ICON MATCHES "\\.[iI][cC][oO]$")
  set(icon "${CPACK_PACKAGE_ICON}")
endif()

set(stub win32)
if(CPACK_VEMIXSFX_STUB)
  set(stub "${CPACK_VEMIXSFX_STUB}")
endif()

set(args --stub "${stub}" --banner "${banner}" --product-name "${name}" --product-version "${version}")
if(CPACK_VEMIXSFX_SETUP)
  list(APPEND args --setup "${CPACK_VEMIXSFX_SETUP}")
else()
  list(APPEND args --dest "${destination}")
endif()
# Variable and the option it fills when set.
set(optional
  CPACK_PACKAGE_VENDOR --company  CPACK_PACKAGE_DESCRIPTION_SUMMARY --description
  CPACK_VEMIXSFX_COPYRIGHT --copyright  CPACK_VEMIXSFX_INFO_FILE --info-file
  CPACK_VEMIXSFX_CODEPAGE --codepage)
while(optional)
  list(POP_FRONT optional variable flag)
  if(NOT "${${variable}}" STREQUAL "")
    list(APPEND args ${flag} "${${variable}}")
  endif()
endwhile()
if(icon)
  list(APPEND args --icon "${icon}")
endif()
if(CPACK_VEMIXSFX_ADMIN)
  list(APPEND args --admin)
endif()
list(APPEND args ${CPACK_VEMIXSFX_OPTIONS})

set(output "${CPACK_TOPLEVEL_DIRECTORY}/${file_name}.exe")
execute_process(COMMAND "${CPACK_VEMIXSFX_SFXBUILD}" -f -o "${output}" ${args} -- "${tree}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "sfxbuild could not make ${file_name}.exe from ${tree}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${output}")
