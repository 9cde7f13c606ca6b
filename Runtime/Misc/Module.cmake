# The boot benchmark writes its data folder with the tests' boot fixture and
# the serialized-file writer (from the test helpers' library when the tests
# are built, so the fixture compiles once). Benchmark targets are made after
# the modules, hence the deferred link.
function(quelt_link_boot_benchmark)
  foreach(benchmark BootToFirstLevelBenchmark PreloadIntegrationBenchmark)
    if(TARGET ${benchmark})
      if(TARGET QueltTestSupport)
        target_link_libraries(${benchmark} PRIVATE QueltTestSupport)
      else()
        target_sources(${benchmark} PRIVATE ${CMAKE_SOURCE_DIR}/Tests/TestSupport/BootFixture.cpp)
        target_link_libraries(${benchmark} PRIVATE QueltSerializedFileWriter)
      endif()
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL quelt_link_boot_benchmark)
