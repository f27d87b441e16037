# Fuzzing with libFuzzer (clang). The stub code and the Linux layer are
# compiled into each target itself with the fuzzer's coverage instrumentation;
# the stubcore libraries stay as they are.
set(FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
# The Linux layer is checked by the sanitizers but not steered for coverage:
# its comparisons would only slow the search.
add_library(inflate_fuzz_platform OBJECT ${PLATFORM_LINUX_SOURCES})
target_include_directories(inflate_fuzz_platform PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(inflate_fuzz_platform PRIVATE ${FUZZ_SANITIZE} -O1)

# One target over the stub's code, and a short fixed run of it over the
# committed seeds in `corpus`; new finds go to a scratch folder in the build
# tree so the committed corpus stays as it is. ARGN: more fuzzer options.
function(add_fuzz_target name corpus)
  add_executable(${name} fuzz/${name}.cpp ${STUB_SOURCES} ${FORMAT_SOURCES} $<TARGET_OBJECTS:inflate_fuzz_platform>)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link ${FUZZ_SANITIZE} -O1)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_work)
  list(JOIN ARGN " " options)
  add_test(NAME ${name}
    COMMAND sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=30 -timeout=10 -rss_limit_mb=2048 ${options} '${work}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${corpus}'")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# The Deflate decoder over one entry's compressed data.
add_fuzz_target(inflate_fuzz corpus -max_len=4096)
# The whole extraction: arbitrary archives behind the stub, run through the
# main dialog's Start; seeded with archives of real writers. Leaks are not
# checked: a run the stub ends inside a folder creation leaves its buffers
# behind, as the real process end does.
add_fuzz_target(archive_fuzz archive_corpus -max_len=16384 -detect_leaks=0)
