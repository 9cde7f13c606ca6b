# cmake -DPCH=<file> -DROOT=<source folder> -P PchChecksum.cmake
# (run in the build folder)
#
# Writes PCH.sum, a checksum of what the precompiled header PCH is made of:
# the header's preprocessed text and its compile command with the source
# folder left out. The compiler cache hashes this file in place of the
# precompiled header (pch_external_checksum), which names the folders it was
# made in; so the files that use it hit the cache of a clone at another path.
file(STRINGS compile_commands.json lines REGEX "-o ${PCH} ")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "no single compile command for ${PCH} in compile_commands.json")
endif()
string(REGEX REPLACE "^ *\"command\": \"(.*)\",?$" "\\1" command "${lines}")
string(REPLACE "\\\"" "\"" command "${command}")
string(REPLACE "\\\\" "\\" command "${command}")
separate_arguments(args UNIX_COMMAND "${command}")
list(FIND args -o at)
math(EXPR next "${at} + 1")
list(REMOVE_AT args ${at} ${next})
list(REMOVE_ITEM args -c)
execute_process(COMMAND ${args} -E -P OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not preprocess the precompiled header: ${command}")
endif()
string(REPLACE "${ROOT}" "" command "${command}")
string(SHA256 sum "${command}\n${text}")
file(WRITE ${PCH}.sum "${sum}\n")
