# The stub's sources, listed by hand: a file under src/ is part of the
# 31744-byte image only when it is named here.

# The stub's own code: the same files for every build.
set(STUB_SOURCES
  src/runtime/entry.cpp
  src/runtime/fatal.cpp
  src/runtime/memfuncs.cpp
  src/runtime/memory.cpp
  src/runtime/text.cpp
  src/startup/after_extraction.cpp
  src/startup/config_block.cpp
  src/startup/path_text.cpp
  src/startup/program_flow.cpp
  src/startup/run_field.cpp
  src/startup/setup_program.cpp
  src/ui/about.cpp
  src/ui/main_dialog.cpp
  src/ui/progress.cpp
  src/archive/archive_input.cpp
  src/archive/central_lookup.cpp
  src/archive/crc32.cpp
  src/archive/extract.cpp
  src/archive/folders.cpp
  src/archive/known_folders.cpp
  src/inflate/bit_input.cpp
  src/inflate/block_codes.cpp
  src/inflate/block_decoder.cpp
  src/inflate/huffman_table.cpp
  src/inflate/inflate.cpp
  src/inflate/output_window.cpp
  src/inflate/stored_block.cpp)

# What the stub and its tools must agree on (image layout, configuration
# fields, name rules, the ZIP records and the walk's verdicts): platform-free, compiled into the stub and, on the host,
# into a library of its own that the tools link without the stub.
set(FORMAT_SOURCES
  src/format/central_directory.cpp
  src/format/entry_names.cpp
  src/format/entry_verdict.cpp
  src/format/run_field_format.cpp
  src/format/upper_case.cpp)

# The stub's resources (Windows builds).
set(STUB_RESOURCES src/ui/resources/stub.rc)

# The headless Windows layer the stub runs over on Linux.
set(PLATFORM_LINUX_SOURCES
  src/platform/linux/world.cpp
  src/platform/linux/paths.cpp
  src/platform/linux/files.cpp
  src/platform/linux/folders.cpp
  src/platform/linux/folder_listings.cpp
  src/platform/linux/name_case.cpp
  src/platform/linux/process.cpp
  src/platform/linux/user32.cpp
  src/platform/linux/gdi32.cpp
  src/platform/linux/shell32.cpp)

list(TRANSFORM STUB_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM FORMAT_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM STUB_RESOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM PLATFORM_LINUX_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
