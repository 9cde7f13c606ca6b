/*
 * Fills one SDLLibrary from the SDL2 shared library on the first call of SDL() and hands that same
 * object to later callers; it is never freed.
 */
#include "PlatformDependent/Linux/SDLLibrary.h"

#include "Runtime/Utilities/DynamicLibrary.h"

const SDLLibrary& SDL()
{
    static const SDLLibrary* s_Library = []
    {
        auto* library = new SDLLibrary();
        DynamicLibrary sdl("libSDL2-2.0.so.0");
#define QUELT_SDL_RESOLVE(name) sdl.Resolve(library->name, "SDL_" #name);
        QUELT_SDL_FUNCTIONS(QUELT_SDL_RESOLVE)
#undef QUELT_SDL_RESOLVE
        library->loaded = sdl.IsComplete();
        library->error = sdl.GetError();
        return library;
    }();
    return *s_Library;
}
