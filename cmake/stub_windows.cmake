# The shipped stub: no C or C++ run time, only kernel32, user32, gdi32 and
# shell32, packed and padded to exactly StubImageSize bytes.
set(STUB_IMAGE_SIZE 31744)

add_executable(sfxstub_linked WIN32 ${STUB_SOURCES} ${FORMAT_SOURCES} ${STUB_RESOURCES})
target_include_directories(sfxstub_linked PRIVATE src)
# The resource compiler reads these files; a change to them rebuilds the image.
set_source_files_properties(src/ui/resources/stub.rc TARGET_DIRECTORY sfxstub_linked PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/ui/resources/main_icon.ico;${CMAKE_SOURCE_DIR}/src/ui/resources/stub.manifest")
target_compile_options(sfxstub_linked PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-Oz -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fno-stack-protector -fno-threadsafe-statics -fno-ident
  -fno-tree-loop-distribute-patterns -malign-data=abi -Wall -Wextra>)
# -malign-data=abi: arrays and texts keep their own alignment instead of
# 32 bytes, which padded .rdata by a tenth; nothing here is vectorised over them.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(STUB_ENTRY _StubEntry)
else()
  set(STUB_ENTRY StubEntry)
  # Every global lies in the image itself (no data comes from a DLL), so
  # the small model reaches each one directly, without the 8-byte pointer
  # and the load the default gives every extern variable (.refptr).
  target_compile_options(sfxstub_linked PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-mcmodel=small>)
endif()
# The link map names every function and the stdcall decoration of every import
# of the stripped image; the i686 runner of the tests reads it (tests/i686/).
target_link_options(sfxstub_linked PRIVATE
  -nostdlib -nostartfiles -Wl,-e,${STUB_ENTRY} -Wl,--gc-sections -s -Wl,--no-insert-timestamp
  -Wl,--subsystem,windows -Wl,-Map=${CMAKE_BINARY_DIR}/sfxstub.map
  -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/stub_sections.ld)
set_target_properties(sfxstub_linked PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stub_sections.ld)
target_link_libraries(sfxstub_linked PRIVATE kernel32 user32 gdi32 shell32 gcc)
# The loops every output byte goes through in the decoder and the CRC are
# built for speed: about a tenth faster extractions for about 470 bytes of
# code, which the image has room for since its sections were packed (the
# CRC at -O2 is smaller as well). The window's moves and the stored copy are
# plain block copies that -O2 only makes larger.
set_source_files_properties(src/inflate/block_codes.cpp src/archive/crc32.cpp
  TARGET_DIRECTORY sfxstub_linked PROPERTIES COMPILE_OPTIONS -O2)
set_target_properties(sfxstub_linked PROPERTIES OUTPUT_NAME sfxstub_linked)

# The headers shrink to one 512-byte step and the image is padded
# (cmake/pack_image.py says how).
find_program(PYTHON3 python3 REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/sfxstub.exe
  COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/pack_image.py $<TARGET_FILE:sfxstub_linked> ${CMAKE_BINARY_DIR}/sfxstub.exe
          ${STUB_IMAGE_SIZE}
  DEPENDS sfxstub_linked ${CMAKE_SOURCE_DIR}/cmake/pack_image.py
  COMMENT "Packing the stub image into ${STUB_IMAGE_SIZE} bytes")
add_custom_target(sfxstub ALL DEPENDS ${CMAKE_BINARY_DIR}/sfxstub.exe)

# The tool for Windows users, with the 64-bit build only.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  include(cmake/sfxbuild_windows.cmake)
endif()

# Windows-side test helpers (automation driver, test installer) live with the
# end-to-end tests.
include(cmake/windows_helper.cmake)
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
  add_subdirectory(tests/e2e)
endif()

# The reference extractor of the Wine benchmark runs under Wine's 64-bit
# loader, like every other Windows-side helper.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  add_subdirectory(bench/refextract)
endif()
