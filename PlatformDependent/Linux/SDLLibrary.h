/*
 * Lets the player call SDL2 through pointers looked up at run time. One list of names drives both
 * ends: here it becomes the fields of a struct, and inside SDL() it becomes the lookups that fill
 * them, so a field and its symbol cannot drift apart. A call such as SDL().PollEvent(&event) first
 * gets the shared struct, loading the library if nobody has yet, and then goes through the field
 * of that name. Code that may run first has to test the loaded flag before it calls anything,
 * because a field is null until its lookup succeeds.
 */
#pragma once
// SDL2, loaded when the first window or sound output starts: a headless
// player never maps it and the forty libraries it needs.
//
//   const SDLLibrary& sdl = SDL();
//   if (!sdl.loaded) ... sdl.error
//   sdl.Init(SDL_INIT_VIDEO);

#include <SDL.h>

#include <string>

// The names stand without their SDL_ prefix, which the macro passed as X puts back. To use another
// SDL function, add it here and nowhere else: both the field and the lookup follow. An entry has
// to be a real function exported by the library; SDL_LoadBMP, for instance, is a macro in SDL2's
// headers, so it has no address to take. Each line but the last ends in a backslash, and no
// comment introduced by two slashes can stand between them, since the joined lines would become
// part of it.
#define QUELT_SDL_FUNCTIONS(X)                                                                               \
    X(CloseAudioDevice)                                                                                      \
    X(CreateWindow)                                                                                          \
    X(DestroyWindow)                                                                                         \
    X(DisableScreenSaver)                                                                                    \
    X(EnableScreenSaver)                                                                                     \
    X(GL_CreateContext)                                                                                      \
    X(GL_DeleteContext)                                                                                      \
    X(GL_ExtensionSupported)                                                                                 \
    X(GL_GetCurrentContext)                                                                                  \
    X(GL_GetDrawableSize)                                                                                    \
    X(GL_GetProcAddress)                                                                                     \
    X(GL_MakeCurrent)                                                                                        \
    X(GL_ResetAttributes)                                                                                    \
    X(GL_SetAttribute)                                                                                       \
    X(GL_SetSwapInterval)                                                                                    \
    X(GL_SwapWindow)                                                                                         \
    X(GameControllerClose)                                                                                   \
    X(GameControllerGetAxis)                                                                                 \
    X(GameControllerGetJoystick)                                                                             \
    X(GameControllerOpen)                                                                                    \
    X(GetCurrentAudioDriver)                                                                                 \
    X(GetCurrentVideoDriver)                                                                                 \
    X(GetDisplayBounds)                                                                                      \
    X(GetDisplayUsableBounds)                                                                                \
    X(GetError)                                                                                              \
    X(GetKeyboardState)                                                                                      \
    X(GetMouseState)                                                                                         \
    X(GetNumAudioDevices)                                                                                    \
    X(GetNumVideoDrivers)                                                                                    \
    X(GetVideoDriver)                                                                                        \
    X(GetWindowDisplayIndex)                                                                                 \
    X(GetWindowFlags)                                                                                        \
    X(GetWindowSize)                                                                                         \
    X(Init)                                                                                                  \
    X(InitSubSystem)                                                                                         \
    X(JoystickInstanceID)                                                                                    \
    X(MaximizeWindow)                                                                                        \
    X(OpenAudioDevice)                                                                                       \
    X(PauseAudioDevice)                                                                                      \
    X(PollEvent)                                                                                             \
    X(Quit)                                                                                                  \
    X(QuitSubSystem)                                                                                         \
    X(RaiseWindow)                                                                                           \
    X(SetHint)                                                                                               \
    X(SetWindowFullscreen)                                                                                   \
    X(ShowWindow)                                                                                            \
    X(StartTextInput)                                                                                        \
    X(StopTextInput)

// The fields carry SDL's own signatures, so a call through one is checked by the compiler like a
// direct call. SDL() returns the struct as const, which keeps callers from replacing a pointer the
// whole process shares.
struct SDLLibrary
{
    // One answer for the whole list, set after the last lookup, so callers need not test the
    // pointers one by one. StartVideo reads it before its first SDL call and gives up with the
    // error text when it is false.
    bool loaded = false;
    // Why it did not load.
    std::string error;
// For Init this gives decltype(&::SDL_Init) Init = nullptr, a pointer to a function that takes a
// Uint32 and returns int. The operand of decltype is not evaluated, so naming SDL_Init here takes
// its type from SDL.h without making the linker look for the symbol.
#define QUELT_SDL_DECLARE(name) decltype(&::SDL_##name) name = nullptr;
    // Only the helper macro is undefined afterwards; the list itself stays defined, because SDL()
    // expands it again with a macro of its own.
    QUELT_SDL_FUNCTIONS(QUELT_SDL_DECLARE)
#undef QUELT_SDL_DECLARE
};

// Loads the library on the first call.
const SDLLibrary& SDL();
