# telvo_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>]
#                  [DEFINES <defs...>] [SEEDS <folder>] [MAX_LEN <bytes>])
#
# One fuzz entry (LLVMFuzzerTestOneInput) for a reader of outside data.
# With clang and TELVO_FUZZ it is a libFuzzer program that CTest runs for a
# short fixed time; otherwise a small driver replays mutations of the seeds,
# so every build exercises it. The program is telvofuzz_<name> in
# build/fuzz, its test fuzz_<name>; the target "fuzzers" builds them all.
set(TELVO_FUZZ_SECONDS 20 CACHE STRING "Seconds each libFuzzer program runs under CTest")

function(telvo_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS;MAX_LEN" "SOURCES;LIBS;DEFINES" ${ARGN})
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  set(exe telvofuzz_${name})
  add_executable(${exe} ${F_SOURCES})
  target_link_libraries(${exe} PRIVATE ${F_LIBS})
  target_compile_options(${exe} PRIVATE ${TELVO_TEST_DEBUG_OPTIONS})
  if(F_DEFINES)
    target_compile_definitions(${exe} PRIVATE ${F_DEFINES})
  endif()
  target_compile_definitions(${exe} PRIVATE FUZZ_MAX_LEN=${F_MAX_LEN})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(seeds "")
  if(F_SEEDS)
    get_filename_component(seeds ${F_SEEDS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND TELVO_FUZZ)
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer,address)
    # libFuzzer writes what it finds into its first folder: a scratch one
    # in the build tree, so the seeds in the source tree stay as they are.
    set(corpus ${CMAKE_BINARY_DIR}/fuzz/corpus_${name})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME fuzz_${name}
             COMMAND ${exe} -max_total_time=${TELVO_FUZZ_SECONDS} -max_len=${F_MAX_LEN}
                     -print_final_stats=1 ${corpus} ${seeds})
  else()
    target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz_driver.cpp)
    add_test(NAME fuzz_${name} COMMAND ${exe} 5000 ${seeds})
  endif()
  set_property(GLOBAL APPEND PROPERTY TELVO_FUZZERS ${exe})
endfunction()
