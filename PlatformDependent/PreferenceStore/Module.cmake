# The desktop store under the saved preferences is part of the engine library.
file(GLOB QUELT_PREFERENCESTORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(QueltRuntime PRIVATE ${QUELT_PREFERENCESTORE_SOURCES})
