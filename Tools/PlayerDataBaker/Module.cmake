# The game's data builder. QueltDataBuilder holds the level readers, the
# validator, the generated meshes and the bake; PlayerDataBaker is the tool.
# The build runs it whenever a source changes: it writes the scripts'
# constants (GameLiterals.cs) that the game's assembly is compiled with, and
# bakes the player's data folder (build/Data) beside the assemblies in Managed.
# The player depends on it; the tool itself is never part of the player.
add_library(QueltDataBuilder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DataBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameFonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameMeshes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameSkin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameSounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameTextures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelOrderGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelPlan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelRoute.cpp)
# It reads outside data: instrumented for the fuzzer like the engine.
target_link_libraries(QueltDataBuilder PUBLIC QueltSerializedFileWriter PRIVATE quelt::vorbisenc quelt::freetype quelt::engine_options)

add_executable(PlayerDataBaker ${CMAKE_CURRENT_LIST_DIR}/PlayerDataBaker.cpp)
target_link_libraries(PlayerDataBaker PRIVATE QueltDataBuilder)

set(QUELT_GAME_DIR ${CMAKE_SOURCE_DIR}/Game)
file(GLOB QUELT_GAME_LEVELS CONFIGURE_DEPENDS ${QUELT_GAME_DIR}/Levels/*)
file(GLOB_RECURSE QUELT_GAME_RESOURCES CONFIGURE_DEPENDS ${QUELT_GAME_DIR}/Resources/*)
file(GLOB_RECURSE QUELT_GAME_BUILTIN CONFIGURE_DEPENDS ${QUELT_GAME_DIR}/Builtin/*)
file(GLOB_RECURSE QUELT_GAME_SCRIPTS CONFIGURE_DEPENDS ${QUELT_GAME_DIR}/Scripts/*.cs)

# The scripts' constants, from the literal table and the level order.
set(QUELT_GAME_CONSTANTS ${CMAKE_BINARY_DIR}/Generated/GameLiterals.cs)
add_custom_command(
  OUTPUT ${QUELT_GAME_CONSTANTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/Generated
  COMMAND PlayerDataBaker --levels ${QUELT_GAME_DIR}/Levels --script-constants ${QUELT_GAME_CONSTANTS}
  DEPENDS PlayerDataBaker ${QUELT_GAME_LEVELS}
  COMMENT "Generating the game scripts' constants"
  VERBATIM)

# The game's script assembly, in the data folder's Managed folder.
set(QUELT_GAME_ASSEMBLY ${QUELT_MANAGED_DIR}/Assembly-CSharp.dll)
quelt_add_managed_assembly(QueltGameAssembly
  OUTPUT ${QUELT_GAME_ASSEMBLY}
  SOURCES ${QUELT_GAME_SCRIPTS} ${QUELT_GAME_CONSTANTS}
  REFERENCES ${QUELT_ENGINE_ASSEMBLY}
  DEPENDS QueltEngineAssembly)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/Data/mainData ${CMAKE_BINARY_DIR}/Data/resources.assets
         ${CMAKE_BINARY_DIR}/Data/GameServiceConfiguration.json
  COMMAND PlayerDataBaker --levels ${QUELT_GAME_DIR}/Levels --resources ${QUELT_GAME_DIR}/Resources
          --builtin ${QUELT_GAME_DIR}/Builtin ${CMAKE_BINARY_DIR}/Data
  DEPENDS PlayerDataBaker ${QUELT_GAME_LEVELS} ${QUELT_GAME_RESOURCES} ${QUELT_GAME_BUILTIN}
          ${QUELT_GAME_DIR}/GameServiceCatalog.h
  COMMENT "Baking the player data folder"
  VERBATIM)
# The record of every file of the data folder (sizes and CRC-32s, FileRecord.h),
# made once the bake and the assemblies are written: the player checks the
# assemblies against it before the scripting runtime reads them, and each data
# file when it is first opened. Earlier builds recorded Managed alone.
set(QUELT_DATA_RECORD ${CMAKE_BINARY_DIR}/Data/DataFiles.txt)
add_custom_command(
  OUTPUT ${QUELT_DATA_RECORD}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QUELT_MANAGED_DIR}/ManagedFiles.txt
  COMMAND PlayerDataBaker --record-files ${CMAKE_BINARY_DIR}/Data
  DEPENDS PlayerDataBaker ${CMAKE_BINARY_DIR}/Data/mainData ${CMAKE_BINARY_DIR}/Data/resources.assets
          ${QUELT_ENGINE_ASSEMBLY} ${QUELT_GAME_ASSEMBLY} QueltEngineAssembly QueltGameAssembly
  COMMENT "Recording the data folder's files"
  VERBATIM)
add_custom_target(QueltPlayerData ALL
  DEPENDS ${CMAKE_BINARY_DIR}/Data/mainData ${CMAKE_BINARY_DIR}/Data/resources.assets ${QUELT_DATA_RECORD})
add_dependencies(QueltPlayerData QueltGameAssembly)
add_dependencies(QueltPlayer QueltPlayerData)
add_dependencies(programs QueltPlayerData)

# The builder's tests, fuzz target and benchmark are made after the modules;
# the camera tests draw its generated sphere, the game service's show the
# game's configuration.
function(quelt_link_data_builder)
  foreach(target Test_Tools_PlayerDataBaker LevelGridFuzzer GameDataBakeBenchmark Test_Runtime_Camera
                 Test_PlatformDependent_NativePlugins_GameService)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE QueltDataBuilder)
    endif()
  endforeach()
  # The builder's tests read the record of the build's data folder.
  if(TARGET Test_Tools_PlayerDataBaker)
    add_dependencies(Test_Tools_PlayerDataBaker QueltPlayerData)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quelt_link_data_builder)
