# The local stand-ins for the dialog and game-service plugins are part of the
# platform library; their entry points are registered by name at start-up.
file(GLOB_RECURSE QUELT_NATIVEPLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(QueltPlatform PRIVATE ${QUELT_NATIVEPLUGIN_SOURCES})
