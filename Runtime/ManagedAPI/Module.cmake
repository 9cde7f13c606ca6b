# The managed engine API: QueltEngine.dll (namespace QueltEngine), compiled
# with mcs into the data folder's "Managed" folder, where the scripting host
# loads it. Debug symbols (.mdb) go beside it for file:line in stack traces.

set(QUELT_DATA_DIR ${CMAKE_BINARY_DIR}/Data)
set(QUELT_MANAGED_DIR ${QUELT_DATA_DIR}/Managed)
set(QUELT_ENGINE_ASSEMBLY ${QUELT_MANAGED_DIR}/QueltEngine.dll)

# quelt_add_managed_assembly(<target> OUTPUT <file.dll> SOURCES <.cs...>
#                            [REFERENCES <file.dll>...] [DEPENDS <target>...])
# Compiles a library assembly with its .mdb symbols; <target> builds it.
function(quelt_add_managed_assembly target)
  cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;REFERENCES;DEPENDS" ${ARGN})
  get_filename_component(out_dir ${ARG_OUTPUT} DIRECTORY)
  set(refs "")
  foreach(r ${ARG_REFERENCES})
    list(APPEND refs -r:${r})
  endforeach()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT} ${ARG_OUTPUT}.mdb
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${QUELT_MCS} -nologo -debug -target:library -warnaserror+ ${refs} -out:${ARG_OUTPUT} ${ARG_SOURCES}
    DEPENDS ${ARG_SOURCES} ${ARG_REFERENCES} ${ARG_DEPENDS}
    COMMENT "Compiling managed assembly ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()

# quelt_add_managed_data_folder(<target> FOLDER <Managed folder>
#                               ASSEMBLIES <file.dll>... DEPENDS <target>...)
# Copies assemblies (and their symbols) into a "Managed" folder of its own,
# for programs that boot the runtime with assemblies beside the engine's.
function(quelt_add_managed_data_folder target)
  cmake_parse_arguments(ARG "" "FOLDER" "ASSEMBLIES;DEPENDS" ${ARGN})
  set(outputs "")
  foreach(a ${ARG_ASSEMBLIES})
    get_filename_component(name ${a} NAME)
    add_custom_command(
      OUTPUT ${ARG_FOLDER}/${name} ${ARG_FOLDER}/${name}.mdb
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_FOLDER}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${a} ${a}.mdb ${ARG_FOLDER}
      DEPENDS ${a} ${ARG_DEPENDS}
      VERBATIM)
    list(APPEND outputs ${ARG_FOLDER}/${name})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()

file(GLOB QUELT_ENGINE_API_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cs)
quelt_add_managed_assembly(QueltEngineAssembly
  OUTPUT ${QUELT_ENGINE_ASSEMBLY}
  SOURCES ${QUELT_ENGINE_API_SOURCES})

# Benchmarks that run scripts: a <Name>Benchmark.cs beside
# Benchmarks/.../<Name>Benchmark.cpp is compiled into that benchmark's own
# data folder (BenchmarkData/<Name> in the build folder), next to a copy of the engine
# assembly. Runs once the benchmark targets exist.
function(_quelt_add_benchmark_scripts)
  file(GLOB_RECURSE scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Benchmarks/*Benchmark.cs)
  foreach(src ${scripts})
    get_filename_component(name ${src} NAME_WE)
    if(NOT TARGET ${name})
      continue()
    endif()
    set(data ${CMAKE_BINARY_DIR}/BenchmarkData/${name})
    quelt_add_managed_assembly(${name}Scripts
      OUTPUT ${data}/Managed/${name}.dll
      SOURCES ${src}
      REFERENCES ${QUELT_ENGINE_ASSEMBLY}
      DEPENDS QueltEngineAssembly)
    quelt_add_managed_data_folder(${name}Data
      FOLDER ${data}/Managed
      ASSEMBLIES ${QUELT_ENGINE_ASSEMBLY}
      DEPENDS QueltEngineAssembly)
    add_dependencies(${name} ${name}Scripts ${name}Data)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _quelt_add_benchmark_scripts)
