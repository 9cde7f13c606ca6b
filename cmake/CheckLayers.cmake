# cmake -DROOT=<source> -DSTAMP=<file> -P CheckLayers.cmake
#
# Fails when a file of the engine (Runtime/, External/) includes a header of
# the platform layer (PlatformDependent/): the engine reaches the platform
# only through PlatformServices. Touches STAMP when the engine is clean.
file(GLOB_RECURSE files
  ${ROOT}/Runtime/*.cpp ${ROOT}/Runtime/*.c ${ROOT}/Runtime/*.h
  ${ROOT}/External/*.cpp ${ROOT}/External/*.c ${ROOT}/External/*.h)
set(violations "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]PlatformDependent/")
  foreach(line ${lines})
    file(RELATIVE_PATH rel ${ROOT} ${f})
    string(STRIP "${line}" line)
    string(APPEND violations "  ${rel}: ${line}\n")
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR
    "The engine (Runtime/, External/) may not include the platform layer (PlatformDependent/):\n"
    "${violations}"
    "Reach the platform through PlatformServices (Runtime/Misc/PlatformServices.h).")
endif()
file(TOUCH ${STAMP})
