# Linux build: the stub's code over the headless Windows layer, for tests,
# fuzzing, benchmarks and the host tools.
set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
# The sanitized variants also carry libFuzzer's coverage instrumentation, so
# that the fuzz targets link the very build the unit tests do. Without the
# fuzzer linked in, the sanitizer runtime answers its hooks with nothing.
set(FUZZ_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)

# sfxformat: optimised, for the tools; sfxformat_san: with the sanitizers and
# the fuzzer's coverage.
# Freestanding code: it must build without the C++ library, as in the stub.
foreach(variant sfxformat sfxformat_san)
  add_library(${variant} STATIC ${FORMAT_SOURCES})
  target_include_directories(${variant} PUBLIC src)
  target_compile_options(${variant} PRIVATE -Wall -Wextra -ffreestanding)
  if(variant STREQUAL "sfxformat_san")
    target_compile_options(${variant} PUBLIC ${SANITIZE_FLAGS} PRIVATE ${FUZZ_COVERAGE_FLAGS})
    target_link_options(${variant} PUBLIC ${SANITIZE_FLAGS})
  else()
    target_compile_options(${variant} PRIVATE -O2)
  endif()
endforeach()

# The headless layer in the two variants the stub's code comes in. Neither is
# steered for coverage: the fuzzer would only chase the layer's comparisons.
foreach(variant stubplatform stubplatform_san)
  add_library(${variant} OBJECT ${PLATFORM_LINUX_SOURCES})
  target_include_directories(${variant} PUBLIC src)
  target_compile_options(${variant} PRIVATE -Wall -Wextra)
endforeach()
target_compile_options(stubplatform PRIVATE -O2)
target_compile_options(stubplatform_san PRIVATE ${SANITIZE_FLAGS})

# stubcore: optimised, for the runner, benchmarks and tools.
# stubcore_san: with AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzzer's coverage, for the unit tests and the fuzz targets.
foreach(variant stubcore stubcore_san)
  add_library(${variant} STATIC ${STUB_SOURCES})
  target_include_directories(${variant} PUBLIC src)
  target_compile_options(${variant} PRIVATE -Wall -Wextra)
  if(variant STREQUAL "stubcore_san")
    target_sources(${variant} PRIVATE $<TARGET_OBJECTS:stubplatform_san>)
    target_compile_options(${variant} PUBLIC ${SANITIZE_FLAGS} PRIVATE ${FUZZ_COVERAGE_FLAGS})
    target_link_options(${variant} PUBLIC ${SANITIZE_FLAGS})
    target_link_libraries(${variant} PUBLIC sfxformat_san)
  else()
    target_sources(${variant} PRIVATE $<TARGET_OBJECTS:stubplatform>)
    target_compile_options(${variant} PRIVATE -O2)
    target_link_libraries(${variant} PUBLIC sfxformat)
  endif()
endforeach()

enable_testing()
foreach(dir tests tools packaging bench)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
