# Libraries the engine calls. Everything comes from Debian packages that
# tools/setup.sh installs.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

add_library(quelt_deps INTERFACE)
add_library(quelt::deps ALIAS quelt_deps)
target_link_libraries(quelt_deps INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

# Each pkg-config module becomes a quelt::<name> imported target.
function(quelt_pkg name module)
  pkg_check_modules(QUELT_PKG_${name} REQUIRED IMPORTED_TARGET ${module})
  add_library(quelt::${name} ALIAS PkgConfig::QUELT_PKG_${name})
  set(QUELT_HAVE_${name} ON PARENT_SCOPE)
endfunction()

quelt_pkg(zlib zlib)
quelt_pkg(png libpng)
quelt_pkg(lzma liblzma)
quelt_pkg(egl egl)
quelt_pkg(glesv1 glesv1_cm)
quelt_pkg(sdl2 sdl2)
# The message box process measures its text in the X server's fonts.
quelt_pkg(x11 x11)
# The window tests' own X client (a window over the player's, the screen's pixels).
quelt_pkg(xcb xcb)
quelt_pkg(curl libcurl)
quelt_pkg(minizip minizip)
# Mono: the Boehm-collector build of the runtime. It ships no pkg-config file
# of its own; headers come from mono-2's, the library is libmonoboehm-2.0.
pkg_check_modules(QUELT_PKG_monoheaders REQUIRED mono-2)
find_library(QUELT_MONOBOEHM_LIBRARY NAMES monoboehm-2.0 REQUIRED)
add_library(quelt_mono INTERFACE)
target_include_directories(quelt_mono INTERFACE ${QUELT_PKG_monoheaders_INCLUDE_DIRS})
target_compile_options(quelt_mono INTERFACE ${QUELT_PKG_monoheaders_CFLAGS_OTHER})
target_link_libraries(quelt_mono INTERFACE ${QUELT_MONOBOEHM_LIBRARY} m)
add_library(quelt::mono ALIAS quelt_mono)
find_program(QUELT_MCS mcs REQUIRED)
quelt_pkg(bullet bullet)
quelt_pkg(vorbisfile vorbisfile)
quelt_pkg(mpg123 libmpg123)
# The data builder encodes the game's sounds (not linked into the engine).
quelt_pkg(vorbisenc "vorbisenc;vorbis;ogg")
# The data builder rasterises the game's fonts (not linked into the engine).
quelt_pkg(freetype freetype2)
quelt_pkg(enet libenet)
# The desktop's web page view (headers only; loaded at run time). Optional:
# without it the window opens pages in the desktop's browser.
pkg_check_modules(QUELT_PKG_webkit QUIET webkit2gtk-4.1)
find_package(JPEG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# The engine library links what the engine core calls; SDL2 is for the desktop
# shell only. libcurl is loaded with the first download and libcrypto with the
# web cache's first folder name (dlopen), so only their headers are used here.
foreach(lib zlib png lzma egl glesv1 minizip mono bullet vorbisfile mpg123 enet)
  target_link_libraries(quelt_deps INTERFACE quelt::${lib})
endforeach()
target_include_directories(quelt_deps INTERFACE ${QUELT_PKG_curl_INCLUDE_DIRS})
target_link_libraries(quelt_deps INTERFACE JPEG::JPEG nlohmann_json::nlohmann_json)
