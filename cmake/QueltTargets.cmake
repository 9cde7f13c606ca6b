# Test and benchmark trees.
#
# Tests/ mirrors the source tree. Every folder under Tests/ that holds .cpp
# files becomes one GoogleTest program named after its path
# (Tests/Runtime/Utilities -> Test_Runtime_Utilities); each test runs as its own
# CTest case, so engine-wide registries start fresh for every test. A folder
# with its own CMakeLists.txt builds itself instead.
#
# A folder's TestLabels.txt (one label a line) labels all its tests. Tests
# labelled "sanitize" (file readers, fuzz corpora) also run in test.sh's
# AddressSanitizer/UndefinedBehaviorSanitizer pass; the target
# `sanitize_tests` builds just their programs, and SanitizeTestPrograms.txt in
# the build folder lists them (empty: test.sh skips that pass). Tests labelled
# "tsan" (the threaded loading) likewise run in test.sh's ThreadSanitizer pass
# when QUELT_TSAN_TESTS asks for it: target `tsan_tests`, TsanTestPrograms.txt.
find_package(GTest REQUIRED)
include(GoogleTest)

function(quelt_test_name dir out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/Tests ${dir})
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} "Test_${rel}" PARENT_SCOPE)
endfunction()

# Adds one test program from the given sources; extra arguments after SOURCES
# are linked libraries.
function(quelt_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(QUELT_SANITIZE OR QUELT_TSAN)
    list(APPEND ARG_SOURCES ${CMAKE_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE QueltTestSupport GTest::gtest GTest::gtest_main ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QUELT_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUELT_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(props TIMEOUT 300)
  # The test discovery passes one label only. "tsan" picks the programs of
  # the ThreadSanitizer tree, where it is their label; elsewhere it is dropped.
  if("tsan" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY QUELT_TSAN_PROGRAMS ${name})
    if(QUELT_TSAN)
      set(ARG_LABELS tsan)
    else()
      list(REMOVE_ITEM ARG_LABELS tsan)
    endif()
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if("sanitize" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY QUELT_SANITIZE_PROGRAMS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

function(quelt_add_test_tree root)
  # Shared helpers for tests (fixtures, console capture, fake clocks).
  file(GLOB support_sources CONFIGURE_DEPENDS ${root}/TestSupport/*.cpp)
  add_library(QueltTestSupport STATIC ${support_sources} ${CMAKE_SOURCE_DIR}/cmake/Empty.cpp)
  target_link_libraries(QueltTestSupport PUBLIC QueltRuntime GTest::gtest)
  # Helpers that write data folders use the serialized-file writer.
  if(TARGET QueltSerializedFileWriter)
    target_link_libraries(QueltTestSupport PUBLIC QueltSerializedFileWriter)
  endif()

  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${root}/*.cpp)
  list(FILTER all_sources EXCLUDE REGEX "/Tests/TestSupport/")
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${root}/*/CMakeLists.txt)
  set(own_dirs "")
  foreach(l ${own_lists})
    get_filename_component(d ${l} DIRECTORY)
    list(APPEND own_dirs ${d})
    add_subdirectory(${d})
  endforeach()
  set(dirs "")
  foreach(src ${all_sources})
    get_filename_component(d ${src} DIRECTORY)
    set(owned OFF)
    foreach(o ${own_dirs})
      string(FIND "${d}/" "${o}/" pos)
      if(pos EQUAL 0)
        set(owned ON)
      endif()
    endforeach()
    if(NOT owned)
      list(APPEND dirs ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d ${dirs})
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*.cpp)
    quelt_test_name(${d} name)
    set(labels "")
    file(GLOB label_file CONFIGURE_DEPENDS ${d}/TestLabels.txt)
    if(label_file)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${label_file})
      file(STRINGS ${label_file} labels REGEX "^[A-Za-z0-9_]+$")
    endif()
    quelt_add_test_program(${name} SOURCES ${srcs} LABELS ${labels})
  endforeach()

  get_property(sanitize_programs GLOBAL PROPERTY QUELT_SANITIZE_PROGRAMS)
  add_custom_target(sanitize_tests)
  if(sanitize_programs)
    add_dependencies(sanitize_tests ${sanitize_programs})
  endif()
  string(REPLACE ";" "\n" sanitize_list "${sanitize_programs}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/SanitizeTestPrograms.txt CONTENT "${sanitize_list}")

  get_property(tsan_programs GLOBAL PROPERTY QUELT_TSAN_PROGRAMS)
  add_custom_target(tsan_tests)
  if(tsan_programs)
    add_dependencies(tsan_tests ${tsan_programs})
  endif()
  string(REPLACE ";" "\n" tsan_list "${tsan_programs}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/TsanTestPrograms.txt CONTENT "${tsan_list}")
endfunction()

# Every .cpp under Benchmarks/ is one Google Benchmark program; the target
# `benchmarks` builds and runs them all.
function(quelt_add_benchmark_tree root)
  find_package(benchmark REQUIRED)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${root}/*.cpp)
  add_custom_target(benchmarks)
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE QueltRuntime benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(${name} PRIVATE QUELT_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_custom_target(run_${name} COMMAND ${name} --benchmark_min_time=0.2 DEPENDS ${name} USES_TERMINAL)
    add_dependencies(benchmarks run_${name})
  endforeach()
endfunction()
