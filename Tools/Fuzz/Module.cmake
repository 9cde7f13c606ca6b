# libFuzzer targets: every *Fuzzer.cpp in this folder is one program, built
# only with -DQUELT_FUZZ=ON and clang (the engine's code then carries coverage
# instrumentation, and everything AddressSanitizer). test.sh builds them in its
# sanitizer tree and runs each for 20 seconds (tools/fuzz.sh); FuzzTargets.txt
# in the build folder lists them. Seed corpora live in corpus/<Name>/ and are
# committed; the normal test suite runs every corpus file through the same
# code without libFuzzer.
#
#   CC=clang CXX=clang++ tools/build.sh build-fuzz -DQUELT_FUZZ=ON
#   tools/fuzz.sh build-fuzz 60                              # every target, 60 s each
#   cmake --build build-fuzz --target run_BinaryReadFuzzer   # one target, 60 s
set(quelt_fuzz_names "")
if(QUELT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "QUELT_FUZZ needs clang (CXX=clang++); the fuzz targets are not built")
  else()
    # Coverage instrumentation for the engine's code only: test code needs
    # none, and it would make the test programs compile a third slower.
    target_compile_options(quelt_engine_options INTERFACE -fsanitize=fuzzer-no-link)
    if(NOT QUELT_SANITIZE)
      target_compile_options(quelt_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
      target_link_options(quelt_options INTERFACE -fsanitize=address,undefined)
    endif()
    file(GLOB quelt_fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Fuzzer.cpp)
    foreach(src ${quelt_fuzzers})
      get_filename_component(name ${src} NAME_WE)
      list(APPEND quelt_fuzz_names ${name})
      add_executable(${name} ${src})
      # The writer lays out the valid files that structure-aware targets damage.
      target_link_libraries(${name} PRIVATE QueltPlatform QueltSerializedFileWriter)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      # Optimised like the engine in Debug builds: each input's own work
      # (building, damaging and checking what goes in) is test code, and at
      # -O0 it cost more than the engine's part.
      target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O1>)
      # The input script is the desktop shell's.
      if(name STREQUAL "InputScriptFuzzer")
        target_link_libraries(${name} PRIVATE QueltLinuxShell)
      endif()
      # The script-field and remote-procedure-call targets boot the runtime
      # with the script test data, under the sanitizer defaults the runtime's
      # collector needs.
      if(name MATCHES "^(ScriptFieldFuzzer|RPCArgumentFuzzer)$" AND QUELT_BUILD_TESTS)
        target_link_libraries(${name} PRIVATE QueltTestSupport QueltSanitizerDefaults)
        add_dependencies(${name} QueltScriptTestData)
      endif()
      set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
      add_custom_target(run_${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
        COMMAND ${name} -max_total_time=60 -timeout=25 -rss_limit_mb=2048 ${work} ${CMAKE_CURRENT_LIST_DIR}/corpus/${name}
        DEPENDS ${name} USES_TERMINAL)
    endforeach()
  endif()
endif()
string(REPLACE ";" "\n" quelt_fuzz_names "${quelt_fuzz_names}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/FuzzTargets.txt CONTENT "${quelt_fuzz_names}")
