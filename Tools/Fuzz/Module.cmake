# libFuzzer targets: every *Fuzzer.cpp in this folder is one program, built
# only with -DQUELT_FUZZ=ON and clang (the whole build then carries coverage
# instrumentation and AddressSanitizer). Seed corpora live in
# corpus/<Name>/ and are committed; the normal test suite runs every corpus
# file through the same code without libFuzzer.
#
#   CC=clang CXX=clang++ tools/build.sh build-fuzz -DQUELT_FUZZ=ON
#   cmake --build build-fuzz --target run_BinaryReadFuzzer   # 60 s
if(QUELT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "QUELT_FUZZ needs clang (CXX=clang++); the fuzz targets are not built")
  else()
    target_compile_options(quelt_options INTERFACE
      -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(quelt_options INTERFACE -fsanitize=address,undefined)
    file(GLOB quelt_fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Fuzzer.cpp)
    foreach(src ${quelt_fuzzers})
      get_filename_component(name ${src} NAME_WE)
      add_executable(${name} ${src})
      target_link_libraries(${name} PRIVATE QueltRuntime)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
      add_custom_target(run_${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
        COMMAND ${name} -max_total_time=60 -rss_limit_mb=2048 ${work} ${CMAKE_CURRENT_LIST_DIR}/corpus/${name}
        DEPENDS ${name} USES_TERMINAL)
    endforeach()
  endif()
endif()
