# The platform layer's engine side (input, on-screen keyboard, bridge) is part
# of the engine library; the application shell that owns main() lives in its
# own folder.
file(GLOB QUELT_IPHONEPLAYER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(QueltRuntime PRIVATE ${QUELT_IPHONEPLAYER_SOURCES})
