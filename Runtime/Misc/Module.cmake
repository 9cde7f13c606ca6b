# The boot benchmark writes its data folder with the tests' boot fixture and
# the serialized-file writer. Benchmark targets are made after the modules,
# hence the deferred link.
function(quelt_link_boot_benchmark)
  foreach(benchmark BootToFirstLevelBenchmark PreloadIntegrationBenchmark)
    if(TARGET ${benchmark})
      target_sources(${benchmark} PRIVATE ${CMAKE_SOURCE_DIR}/Tests/TestSupport/BootFixture.cpp)
      target_link_libraries(${benchmark} PRIVATE QueltSerializedFileWriter)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL quelt_link_boot_benchmark)
