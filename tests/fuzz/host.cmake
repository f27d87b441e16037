# Fuzzing the Deflate decoder with libFuzzer (clang). The stub code and the
# Linux layer are compiled into the target itself with the fuzzer's coverage
# instrumentation; the stubcore libraries stay as they are.
set(FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
# The Linux layer is checked by the sanitizers but not steered for coverage:
# its comparisons would only slow the search.
add_library(inflate_fuzz_platform OBJECT ${PLATFORM_LINUX_SOURCES})
target_include_directories(inflate_fuzz_platform PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(inflate_fuzz_platform PRIVATE ${FUZZ_SANITIZE} -O1)
add_executable(inflate_fuzz fuzz/inflate_fuzz.cpp ${STUB_SOURCES} $<TARGET_OBJECTS:inflate_fuzz_platform>)
target_include_directories(inflate_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(inflate_fuzz PRIVATE -fsanitize=fuzzer-no-link ${FUZZ_SANITIZE} -O1)
target_link_options(inflate_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(inflate_fuzz PRIVATE testsupport ZLIB::ZLIB)

# A short fixed run over the committed seeds; new finds go to a scratch folder
# in the build tree so the committed corpus stays as it is.
set(FUZZ_WORK ${CMAKE_CURRENT_BINARY_DIR}/inflate_fuzz_work)
add_test(NAME inflate_fuzz
  COMMAND sh -c "mkdir -p '${FUZZ_WORK}' && exec '$<TARGET_FILE:inflate_fuzz>' -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=4096 '${FUZZ_WORK}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus'")
set_tests_properties(inflate_fuzz PROPERTIES LABELS fuzz TIMEOUT 120)
