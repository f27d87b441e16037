# sfxbuild.exe: the tool built for Windows from the same sources as on Linux
# (its platform files aside), zlib and the C++ run time linked in, so that the
# program runs on its own beside a stub.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_library(sfxformat STATIC ${FORMAT_SOURCES})
target_include_directories(sfxformat PUBLIC src)
target_compile_options(sfxformat PRIVATE -O2 -Wall -Wextra -ffreestanding)

add_subdirectory(tools/common)

add_subdirectory(tools/sfxbuild)
