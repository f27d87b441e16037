# Fuzzing the Deflate decoder with libFuzzer (clang). The stub's code is
# compiled into the target itself with the fuzzer's coverage instrumentation;
# the Linux layer is the tests' sanitized build of it, not steered for
# coverage (its comparisons would only slow the search).
add_executable(inflate_fuzz fuzz/inflate_fuzz.cpp ${STUB_SOURCES} ${FORMAT_SOURCES} $<TARGET_OBJECTS:stubplatform_san>)
target_include_directories(inflate_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(inflate_fuzz PRIVATE -fsanitize=fuzzer-no-link ${SANITIZE_FLAGS} -O1)
target_link_options(inflate_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(inflate_fuzz PRIVATE testsupport ZLIB::ZLIB)

# A short fixed run over the committed seeds; new finds go to a scratch folder
# in the build tree so the committed corpus stays as it is.
set(FUZZ_WORK ${CMAKE_CURRENT_BINARY_DIR}/inflate_fuzz_work)
add_test(NAME inflate_fuzz
  COMMAND sh -c "mkdir -p '${FUZZ_WORK}' && exec '$<TARGET_FILE:inflate_fuzz>' -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=4096 '${FUZZ_WORK}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus'")
set_tests_properties(inflate_fuzz PROPERTIES LABELS fuzz TIMEOUT 120)
