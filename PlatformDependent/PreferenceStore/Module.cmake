# The desktop store under the saved preferences is part of the platform library.
file(GLOB QUELT_PREFERENCESTORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(QueltPlatform PRIVATE ${QUELT_PREFERENCESTORE_SOURCES})
