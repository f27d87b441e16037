# Fuzzing the Deflate decoder with libFuzzer (clang). The stub code and the
# Linux layer are compiled into the target itself with the fuzzer's coverage
# instrumentation; the stubcore libraries stay as they are.
set(FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
# The Linux layer is checked by the sanitizers but not steered for coverage:
# its comparisons would only slow the search.
add_library(inflate_fuzz_platform OBJECT ${PLATFORM_LINUX_SOURCES})
target_include_directories(inflate_fuzz_platform PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(inflate_fuzz_platform PRIVATE ${FUZZ_SANITIZE} -O1)
add_executable(inflate_fuzz fuzz/inflate_fuzz.cpp ${STUB_SOURCES} ${FORMAT_SOURCES} $<TARGET_OBJECTS:inflate_fuzz_platform>)
target_include_directories(inflate_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(inflate_fuzz PRIVATE -fsanitize=fuzzer-no-link ${FUZZ_SANITIZE} -O1)
target_link_options(inflate_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(inflate_fuzz PRIVATE ZLIB::ZLIB)

# A short fixed run over the committed seeds; new finds go to a scratch folder
# in the build tree so the committed corpus stays as it is.
set(FUZZ_WORK ${CMAKE_CURRENT_BINARY_DIR}/inflate_fuzz_work)
add_test(NAME inflate_fuzz
  COMMAND sh -c "mkdir -p '${FUZZ_WORK}' && exec '$<TARGET_FILE:inflate_fuzz>' -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=4096 '${FUZZ_WORK}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus'")
set_tests_properties(inflate_fuzz PROPERTIES LABELS fuzz TIMEOUT 120)

# Fuzzing the whole extraction: arbitrary archives behind the stub, run
# through the main dialog's Start. Its seeds are archives of real writers.
add_executable(archive_fuzz fuzz/archive_fuzz.cpp ${STUB_SOURCES} ${FORMAT_SOURCES}
  $<TARGET_OBJECTS:inflate_fuzz_platform>)
target_include_directories(archive_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(archive_fuzz PRIVATE -fsanitize=fuzzer-no-link ${FUZZ_SANITIZE} -O1)
target_link_options(archive_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(archive_fuzz PRIVATE ZLIB::ZLIB)
set(ARCHIVE_FUZZ_WORK ${CMAKE_CURRENT_BINARY_DIR}/archive_fuzz_work)
# Leaks are not checked: a run the stub ends inside a folder creation leaves
# its buffers behind, as the real process end does.
add_test(NAME archive_fuzz
  COMMAND sh -c "mkdir -p '${ARCHIVE_FUZZ_WORK}' && exec '$<TARGET_FILE:archive_fuzz>' -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=16384 -detect_leaks=0 '${ARCHIVE_FUZZ_WORK}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz/archive_corpus'")
set_tests_properties(archive_fuzz PROPERTIES LABELS fuzz TIMEOUT 120)
