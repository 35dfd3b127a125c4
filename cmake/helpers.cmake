# Adds every immediate subfolder of DIR that has a CMakeLists.txt, in name
# order, so that each part of the tree brings its own targets without a
# central list to edit. tests/windows belongs to the Windows build and
# tools/cabdir to every build: the top-level file adds them.
function(scrivlet_add_subdirectories dir)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
       "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt")
  list(SORT children)
  foreach(child ${children})
    get_filename_component(sub "${child}" DIRECTORY)
    if(NOT "${dir}/${sub}" MATCHES "^(tests/windows|tools/cabdir)$")
      add_subdirectory("${dir}/${sub}")
    endif()
  endforeach()
endfunction()

# Marks tests that exit 77 when an input they need is missing (the sample
# cabinets, a part of the Windows build). On a developer's machine that is a
# skip, with the reason in the test's output; under CI (CI set in the
# environment when the build is configured) every input must be there, so
# 77 fails the run like any other exit code.
function(scrivlet_skippable)
  if(NOT DEFINED ENV{CI})
    set_tests_properties(${ARGN} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# A libFuzzer target of the fuzz build, described once: linked with the
# fuzzer, given a smoke run in ctest (label fuzz) of SECONDS on a corpus in
# its build folder and its SEEDS, and listed for scripts/fuzz.sh, which runs
# every listed target for longer with the same input limit (MAX_LEN, 0 for
# libFuzzer's own). RSS_LIMIT (MB, default 2048) bounds the smoke run.
#
#   scrivlet_fuzz_target(NAME TARGET SECONDS MAX_LEN SEEDS DIR... [RSS_LIMIT MB])
function(scrivlet_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "TARGET;SECONDS;MAX_LEN;RSS_LIMIT" "SEEDS")
  if(NOT FUZZ_RSS_LIMIT)
    set(FUZZ_RSS_LIMIT 2048)
  endif()
  target_link_options(${FUZZ_TARGET} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
  file(MAKE_DIRECTORY ${corpus})
  set(options -max_total_time=${FUZZ_SECONDS} -timeout=10 -rss_limit_mb=${FUZZ_RSS_LIMIT}
              -print_final_stats=1)
  if(FUZZ_MAX_LEN)
    list(APPEND options -max_len=${FUZZ_MAX_LEN})
  endif()
  add_test(NAME fuzz_${name}_smoke COMMAND ${FUZZ_TARGET} ${options} ${corpus} ${FUZZ_SEEDS})
  math(EXPR timeout "${FUZZ_SECONDS} * 4 + 30")
  set_tests_properties(fuzz_${name}_smoke PROPERTIES LABELS fuzz TIMEOUT ${timeout}
    ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;ASAN_OPTIONS=detect_leaks=1")
  list(JOIN FUZZ_SEEDS "\t" seeds)
  set_property(GLOBAL APPEND_STRING PROPERTY SCRIVLET_FUZZ_TARGETS
               "${name}\t$<TARGET_FILE:${FUZZ_TARGET}>\t${FUZZ_MAX_LEN}\t${seeds}\n")
endfunction()

# Writes the fuzz build's fuzz-targets.txt, one tab-separated line per target
# of scrivlet_fuzz_target: name, binary, input limit, seed folders.
function(scrivlet_write_fuzz_targets)
  get_property(targets GLOBAL PROPERTY SCRIVLET_FUZZ_TARGETS)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${targets}")
endfunction()
