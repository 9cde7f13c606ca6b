# The bare-context process the player's start-up is measured against: EGL
# and OpenGL ES only, no engine.
add_executable(BareContextPresent ${CMAKE_CURRENT_LIST_DIR}/BareContextPresent.cpp)
target_link_libraries(BareContextPresent PRIVATE quelt::egl quelt::glesv1)

function(quelt_link_bare_context_to_startup_benchmark)
  if(TARGET PlayerStartupBenchmark)
    add_dependencies(PlayerStartupBenchmark BareContextPresent)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quelt_link_bare_context_to_startup_benchmark)
