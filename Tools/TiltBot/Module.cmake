# The tilt bot: test and measurement tooling that plays the baked game's
# levels headless (QueltTiltBot, linked by its tests and benchmark) and the
# TiltBot program. Never part of the player.
add_library(QueltTiltBot STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TiltBot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TiltRoute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TiltSteering.cpp)
target_link_libraries(QueltTiltBot PUBLIC QueltLinuxShell QueltSDLWindow QueltDataBuilder)

add_executable(TiltBot ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(TiltBot PRIVATE QueltTiltBot)
if(TARGET QueltSanitizerDefaults)
  target_link_libraries(TiltBot PRIVATE QueltSanitizerDefaults)
endif()
# Plugin entry points stay visible to the managed runtime's native-call lookup.
set_target_properties(TiltBot PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(TiltBot QueltPlayerData)
add_dependencies(programs TiltBot)

# Its tests and benchmark are made after the modules.
function(quelt_link_tilt_bot)
  foreach(target Test_Tools_TiltBot TiltBotBenchmark)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE QueltTiltBot)
      add_dependencies(${target} TiltBot QueltPlayerData)
    endif()
  endforeach()
  # The program's test in a window drives its own X server.
  if(TARGET Test_Tools_TiltBot)
    target_link_libraries(Test_Tools_TiltBot PRIVATE quelt::xcb)
  endif()
  # The sanitizer trees validate a few levels with one seed.
  if(TARGET Test_Tools_TiltBot AND (QUELT_SANITIZE OR QUELT_TSAN))
    target_compile_definitions(Test_Tools_TiltBot PRIVATE QUELT_TILT_BOT_FEW_LEVELS=1)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quelt_link_tilt_bot)
