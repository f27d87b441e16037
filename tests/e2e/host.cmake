# End-to-end tests registered with ctest (label e2e): each sub-folder of
# tests/e2e may bring a host.cmake that adds its tests.
file(GLOB E2E_HOST_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*/host.cmake)
foreach(file ${E2E_HOST_FILES})
  include(${file})
endforeach()
