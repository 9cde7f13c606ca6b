# Compile flags shared by every Quelt target.
add_library(quelt_options INTERFACE)
add_library(quelt::options ALIAS quelt_options)
target_compile_options(quelt_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  $<$<BOOL:${QUELT_WERROR}>:-Werror>)
target_compile_definitions(quelt_options INTERFACE $<$<CONFIG:Debug>:QUELT_DEBUG=1>)
# lld links the programs in a fraction of the default linker's time.
find_program(QUELT_LLD ld.lld)
if(QUELT_LLD)
  target_link_options(quelt_options INTERFACE -fuse-ld=lld)
endif()

# Flags for the engine's own libraries only, not for test code (the fuzzers'
# coverage instrumentation, see Tools/Fuzz/Module.cmake). Every engine library
# links it privately.
add_library(quelt_engine_options INTERFACE)
add_library(quelt::engine_options ALIAS quelt_engine_options)

# Debug sanitizer builds keep line tables only: stack traces still name file
# and line, and the trees compile about a sixth faster. The engine's libraries
# compile at -O1 there (the tests run about twice as fast and stack frames stay
# near their optimised size); test code stays at -O0, which compiles in half
# the time and runs little.
if(QUELT_SANITIZE OR QUELT_TSAN)
  target_compile_options(quelt_options INTERFACE $<$<CONFIG:Debug>:-g1> -fno-omit-frame-pointer)
  target_compile_options(quelt_engine_options INTERFACE $<$<CONFIG:Debug>:-O1>)
endif()
if(QUELT_SANITIZE)
  target_compile_options(quelt_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_link_options(quelt_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUELT_TSAN)
  target_compile_options(quelt_options INTERFACE -fsanitize=thread)
  target_link_options(quelt_options INTERFACE -fsanitize=thread)
endif()

# Sanitizer defaults for the programs of sanitizer builds (tests, the player
# and the fuzz target that runs scripts), compiled once: cmake/SanitizerDefaults.cpp.
if(QUELT_SANITIZE OR QUELT_TSAN OR QUELT_FUZZ)
  add_library(QueltSanitizerDefaults OBJECT ${CMAKE_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  target_link_libraries(QueltSanitizerDefaults PUBLIC quelt::options)
  target_link_options(QueltSanitizerDefaults INTERFACE -Wl,--export-dynamic-symbol=dlclose)
  if(QUELT_SANITIZE)
    # The leak check's stand-in for the GL driver's X reply function (there).
    target_link_options(QueltSanitizerDefaults INTERFACE -Wl,--export-dynamic-symbol=xcb_get_geometry_reply)
  endif()
endif()
