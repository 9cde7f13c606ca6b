# Bakes the player's default data folder (build/Data: mainData and
# sharedassets0.assets beside the engine assembly in Managed). The player
# depends on it; the tool itself is never part of the player.
add_executable(PlayerDataBaker ${CMAKE_CURRENT_LIST_DIR}/PlayerDataBaker.cpp)
target_link_libraries(PlayerDataBaker PRIVATE QueltSerializedFileWriter)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/Data/mainData ${CMAKE_BINARY_DIR}/Data/sharedassets0.assets
  COMMAND PlayerDataBaker ${CMAKE_BINARY_DIR}/Data
  DEPENDS PlayerDataBaker
  COMMENT "Baking the player data folder"
  VERBATIM)
add_custom_target(QueltPlayerData ALL
  DEPENDS ${CMAKE_BINARY_DIR}/Data/mainData ${CMAKE_BINARY_DIR}/Data/sharedassets0.assets)
add_dependencies(QueltPlayer QueltPlayerData)
add_dependencies(programs QueltPlayerData)
