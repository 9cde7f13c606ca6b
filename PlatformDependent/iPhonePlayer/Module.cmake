# The platform layer's engine side (input, on-screen keyboard, bridge) is part
# of the platform library; the application shell that owns main() lives in its
# own folder.
file(GLOB QUELT_IPHONEPLAYER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
target_sources(QueltPlatform PRIVATE ${QUELT_IPHONEPLAYER_SOURCES})
