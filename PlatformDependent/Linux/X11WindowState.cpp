#include "PlatformDependent/Linux/X11WindowState.h"

#include "Runtime/Utilities/DynamicLibrary.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace
{
// The functions of Xlib and of SDL's window system part used here.
struct X11Functions
{
    decltype(&::XInternAtom) InternAtom = nullptr;
    decltype(&::XGetWindowProperty) GetWindowProperty = nullptr;
    decltype(&::XFree) Free = nullptr;
    decltype(&::SDL_GetWindowWMInfo) GetWindowWMInfo = nullptr;
    decltype(&::SDL_EventState) EventState = nullptr;
    bool loaded = false;
};

const X11Functions& X11()
{
    static const X11Functions* s_Functions = []
    {
        auto* functions = new X11Functions();
        DynamicLibrary xlib("libX11.so.6");
        xlib.Resolve(functions->InternAtom, "XInternAtom");
        xlib.Resolve(functions->GetWindowProperty, "XGetWindowProperty");
        xlib.Resolve(functions->Free, "XFree");
        DynamicLibrary sdl("libSDL2-2.0.so.0");
        sdl.Resolve(functions->GetWindowWMInfo, "SDL_GetWindowWMInfo");
        sdl.Resolve(functions->EventState, "SDL_EventState");
        functions->loaded = xlib.IsComplete() && sdl.IsComplete();
        return functions;
    }();
    return *s_Functions;
}

Atom NamedAtom(Display* display, const char* name)
{
    return X11().InternAtom(display, name, False);
}
} // namespace

void WatchWindowManagerState()
{
    if (X11().loaded)
        X11().EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool IsWindowManagerStateChange(const SDL_SysWMmsg& message)
{
    if (!X11().loaded || message.subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& event = message.msg.x11.event;
    return event.type == PropertyNotify &&
           event.xproperty.atom == NamedAtom(event.xproperty.display, "_NET_WM_STATE");
}

bool IsFullScreenByWindowManager(SDL_Window* window)
{
    if (!X11().loaded || window == nullptr)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (X11().GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    const Atom fullScreen = NamedAtom(display, "_NET_WM_STATE_FULLSCREEN");
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    bool full = false;
    if (X11().GetWindowProperty(display, info.info.x11.window, NamedAtom(display, "_NET_WM_STATE"), 0, 64,
                                False, XA_ATOM, &type, &format, &count, &left, &data) == Success &&
        data != nullptr)
    {
        const Atom* states = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && format == 32; ++i)
            full = full || states[i] == fullScreen;
    }
    if (data != nullptr)
        X11().Free(data);
    return full;
}
