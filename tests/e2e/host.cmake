# End-to-end tests registered with ctest (label e2e): each suite's cases.py
# lists its cases (--list) and runs one; every case is one ctest test. They
# share one Wine prefix, hence the resource lock. A suite's own host.cmake,
# where it has one, adds the host programs its cases need.
#   suite      timeout of one case (seconds)
set(E2E_SUITES
  normal     600   # the stub in normal mode under Wine
  setup      300   # setup mode and the step after extraction
  codepages  600   # sfxbuild's code pages against Python's and Windows' own
  sfxbuild_exe 600   # sfxbuild.exe under Wine against the Linux tool
  identity   600   # manifest, version resource, icon and checksum of built programs
  names      900   # names and destinations: sfxrun, the i686 image and Wine agree, and the tool with them
  package    900   # the CMake package, cpack, the Debian package and the Windows .zip
  upper_case 300)  # the upper case of file names: the shared table against Windows' own
while(E2E_SUITES)
  list(POP_FRONT E2E_SUITES suite timeout)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${suite}/host.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/${suite}/host.cmake)
  endif()
  set(cases_py ${CMAKE_CURRENT_LIST_DIR}/${suite}/cases.py)
  execute_process(COMMAND python3 ${cases_py} --list
                  OUTPUT_VARIABLE cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cases_py})
  foreach(case ${cases})
    add_test(NAME e2e.${suite}.${case} COMMAND python3 ${cases_py} ${case})
    set_tests_properties(e2e.${suite}.${case} PROPERTIES LABELS e2e TIMEOUT ${timeout} RESOURCE_LOCK wineprefix)
    # The packages' tests also go by their own label: ctest -L package.
    if(suite STREQUAL "package")
      set_property(TEST e2e.${suite}.${case} APPEND PROPERTY LABELS package)
    endif()
  endforeach()
endwhile()
