# The serialized-file writer: lays out data files from live objects. Tests and
# the data-building tool link it; the player does not.
add_library(QueltSerializedFileWriter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SerializedFileWriter.cpp)
target_link_libraries(QueltSerializedFileWriter PUBLIC QueltRuntime)
# Optimised like the engine's libraries in Debug sanitizer trees: the
# scene-file fuzz target writes a scene for every input.
if(QUELT_SANITIZE OR QUELT_TSAN)
  target_compile_options(QueltSerializedFileWriter PRIVATE $<$<CONFIG:Debug>:-O1>)
endif()

# The load benchmark builds its 20 MB file with the writer, the GUI
# benchmarks their built-in resources files. Benchmark targets are made after
# the modules, hence the deferred link.
function(quelt_link_writer_to_benchmarks)
  foreach(target SerializedFileLoadBenchmark GUITextLayoutBenchmark GUITextBenchmark)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE QueltSerializedFileWriter)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL quelt_link_writer_to_benchmarks)
