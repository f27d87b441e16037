# Fuzzing with libFuzzer (clang). The targets link the unit tests' build of
# the stub's code (stubcore_san), which carries the fuzzer's coverage.

# One target over the stub's code, and a run of it over the committed seeds
# in `corpus`: 30 seconds, or FUZZ_SECONDS from the environment (`./run fuzz`
# gives it); new finds go to a scratch folder in the build tree so the
# committed corpus stays as it is. ARGN: more fuzzer options.
function(add_fuzz_target name corpus)
  add_executable(${name} fuzz/${name}.cpp)
  target_compile_options(${name} PRIVATE ${FUZZ_COVERAGE_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE testsupport stubcore_san ZLIB::ZLIB)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_work)
  list(JOIN ARGN " " options)
  add_test(NAME ${name}
    COMMAND sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=\${FUZZ_SECONDS:-30} -timeout=10 -rss_limit_mb=2048 ${options} '${work}' '${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${corpus}'")
  # No fixed TIMEOUT: the budget comes at run time, ctest's --timeout bounds it.
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
endfunction()

# The Deflate decoder over one entry's compressed data.
add_fuzz_target(inflate_fuzz corpus -max_len=4096)
# The whole extraction: arbitrary archives behind the stub, run through the
# main dialog's Start; seeded with archives of real writers. Leaks are not
# checked: a run the stub ends inside a folder creation leaves its buffers
# behind, as the real process end does.
add_fuzz_target(archive_fuzz archive_corpus -max_len=16384 -detect_leaks=0)
