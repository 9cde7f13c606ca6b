# The desktop player. QueltLinuxShell holds the application loop, the headless
# window system and the input script (tests link it); QueltSDLWindow is the
# SDL2 window, linked by the QueltPlayer executable (with the process entry)
# and by the shell's tests that drive a window under a virtual display.
# ThreadPriorities.cpp defines setpriority and pthread_setschedparam, and
# ThreadAffinity.cpp pthread_setaffinity_np and sched_setaffinity, in front
# of the C library's: every program linked with QueltLinuxShell has them and
# exports them (the player, the tilt bot, the benchmarks that link the shell,
# the test programs), so that the libraries' calls in each reach them.
set(_shell ${CMAKE_CURRENT_LIST_DIR})
add_library(QueltLinuxShell STATIC
  ${_shell}/ChildProcesses.cpp
  ${_shell}/DesktopDeviceServices.cpp
  ${_shell}/HeadlessBackend.cpp
  ${_shell}/HeadlessSurfaceHost.cpp
  ${_shell}/InputScript.cpp
  ${_shell}/LinuxApplication.cpp
  ${_shell}/MainThreadQueue.cpp
  ${_shell}/MainThreadStack.cpp
  ${_shell}/PipeSignalHold.cpp
  ${_shell}/PlayerOptions.cpp
  ${_shell}/ShellEvents.cpp
  ${_shell}/ThreadAffinity.cpp
  ${_shell}/ThreadPriorities.cpp)
# Nothing of the programs calls the C library's functions it defines in front
# of the C library's: each program links them all the same.
target_link_options(QueltLinuxShell INTERFACE "LINKER:--undefined=pthread_setaffinity_np")
# The engine libraries' own flags too: the input script's fuzz target needs its
# coverage instrumentation.
target_link_libraries(QueltLinuxShell PUBLIC QueltPlatform QueltMessageBoxText PRIVATE quelt::engine_options)

# The plugins' message boxes are shown by a process of their own, so that the
# player's loop goes on while one is up: QueltMessageBox, beside the player.
add_library(QueltMessageBoxText STATIC ${_shell}/MessageBoxText.cpp ${_shell}/MessageBoxRequest.cpp
  ${_shell}/MessageBoxPlacement.cpp)
target_include_directories(QueltMessageBoxText PUBLIC ${CMAKE_SOURCE_DIR})
# MessageBoxDrawing.cpp defines XWithdrawWindow in front of the X library's,
# which SDL's box calls as it ends: the executable exports it.
add_executable(QueltMessageBox ${_shell}/MessageBoxMain.cpp ${_shell}/MessageBoxWindow.cpp
  ${_shell}/MessageBoxDrawing.cpp)
target_link_libraries(QueltMessageBox PRIVATE QueltMessageBoxText quelt::sdl2 quelt::x11 quelt::xcb Threads::Threads
  ${CMAKE_DL_LIBS})
target_link_options(QueltMessageBox PRIVATE -Wl,--export-dynamic-symbol=XWithdrawWindow)

# SDL2 is loaded when the first window or sound output starts (SDLLibrary):
# only its headers are used here.
add_library(QueltSDLWindow STATIC ${_shell}/SDLWindowBackend.cpp ${_shell}/SDLAudioDevice.cpp
  ${_shell}/X11WindowState.cpp
  ${_shell}/SDLDialogPresenter.cpp ${_shell}/SDLLibrary.cpp)
target_link_libraries(QueltSDLWindow PUBLIC QueltLinuxShell)
target_include_directories(QueltSDLWindow SYSTEM PUBLIC ${QUELT_PKG_sdl2_INCLUDE_DIRS})
target_compile_options(QueltSDLWindow PUBLIC ${QUELT_PKG_sdl2_CFLAGS_OTHER})
# The web page view: WebKitGTK, loaded with the first page shown (only its
# headers are used here). Without its headers pages open in the browser.
if(QUELT_PKG_webkit_FOUND)
  target_sources(QueltSDLWindow PRIVATE ${_shell}/WebViewController.cpp)
  target_compile_definitions(QueltSDLWindow PUBLIC QUELT_HAVE_WEBKIT=1)
  set(_webkit_flags ${QUELT_PKG_webkit_CFLAGS_OTHER})
  foreach(dir ${QUELT_PKG_webkit_INCLUDE_DIRS})
    list(APPEND _webkit_flags -isystem ${dir})
  endforeach()
  set_source_files_properties(${_shell}/WebViewController.cpp PROPERTIES COMPILE_OPTIONS "${_webkit_flags}")
endif()

# SignalActions.cpp defines the process's sigaction (the crash report goes in
# front of the scripting runtime's crash handlers as they are set).
add_executable(QueltPlayer ${_shell}/main.cpp ${_shell}/SignalActions.cpp)
target_link_libraries(QueltPlayer PRIVATE QueltSDLWindow)
if(TARGET QueltSanitizerDefaults)
  target_link_libraries(QueltPlayer PRIVATE QueltSanitizerDefaults)
endif()
# Plugin entry points stay visible to the managed runtime's native-call lookup,
# and the C library calls the player defines in front of the libraries' (sigaction,
# pthread_getattr_np, setpriority, pthread_setschedparam) reach the libraries.
set_target_properties(QueltPlayer PROPERTIES ENABLE_EXPORTS ON)
# The C and C++ runtime libraries lead the process's symbol search order, so
# that a library loaded later (the GL driver, while the player starts) finds
# most of what it imports without first asking every other library. None of
# the player's other libraries defines a symbol of theirs.
target_link_options(QueltPlayer PRIVATE "LINKER:--push-state,--no-as-needed" -l:libstdc++.so.6 -l:libm.so.6
  -l:libgcc_s.so.1 -l:libc.so.6 "LINKER:--pop-state")
add_dependencies(QueltPlayer QueltEngineAssembly QueltMessageBox)
add_dependencies(programs QueltPlayer)

# The start-up benchmark runs the player on the baked data; the window's
# frame benchmark too, and drives the window itself.
function(_quelt_player_startup_benchmark)
  # The engine-start tests of the bridge boot the baked data too.
  if(TARGET Test_PlatformDependent_iPhonePlayer)
    add_dependencies(Test_PlatformDependent_iPhonePlayer QueltPlayerData)
  endif()
  if(TARGET PlayerStartupBenchmark)
    add_dependencies(PlayerStartupBenchmark QueltPlayer)
  endif()
  if(TARGET WindowFrameBenchmark)
    target_link_libraries(WindowFrameBenchmark PRIVATE QueltSDLWindow quelt::sdl2)
    add_dependencies(WindowFrameBenchmark QueltPlayer)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _quelt_player_startup_benchmark)
