# Fixture levels (a folder of grids in the data builder's format) baked with
# the game's resources and built-ins into a data folder of their own, beside
# a copy of the game's assemblies, with the record of its files. The player
# looks for the built-in resources in the folder named Data of the
# application's folder, so the data folder is <binary dir>/<FOLDER>/Data.
include_guard(GLOBAL)

# quelt_bake_fixture_levels(<test target> FOLDER <name> LEVELS <dir>)
function(quelt_bake_fixture_levels target)
  cmake_parse_arguments(ARG "" "FOLDER;LEVELS" "" ${ARGN})
  set(data ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FOLDER}/Data)
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_LEVELS}/*)
  add_custom_command(
    OUTPUT ${data}/mainData
    COMMAND PlayerDataBaker --levels ${ARG_LEVELS} --resources ${CMAKE_SOURCE_DIR}/Game/Resources
            --builtin ${CMAKE_SOURCE_DIR}/Game/Builtin ${data}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/Data/Managed ${data}/Managed
    COMMAND PlayerDataBaker --record-files ${data}
    DEPENDS PlayerDataBaker QueltGameAssembly ${sources} ${QUELT_GAME_RESOURCES} ${QUELT_GAME_BUILTIN}
            ${CMAKE_BINARY_DIR}/Data/Managed/Assembly-CSharp.dll
    COMMENT "Baking the fixture levels of ${target}"
    VERBATIM)
  add_custom_target(${target}_LevelData DEPENDS ${data}/mainData)
  # The copy of Managed waits for the game's data folder to be finished: its
  # record step changes that folder.
  add_dependencies(${target}_LevelData QueltPlayerData)
  add_dependencies(${target} ${target}_LevelData)
endfunction()
